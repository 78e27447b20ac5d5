"""import --all, driven from outside: every active save of SOURCE in one edit,
giving the bytes the imports of each save one after the other give; the
refusals when a name is taken or the saves do not all fit, with the card
untouched; --skip-existing; DexDrive comments brought along."""

import pytest

import cards
from conftest import is_temporary

ONE = ("BA", "SLUS-00001", "ONE")
TWO = ("BA", "SLUS-00001", "TWO")
THREE = ("BE", "SLES-00002", "THREE")
HERE = ("BI", "SLPS-00003", "HERE")


def source():
    """Three active saves (2, 1 and 3 blocks) and a deleted one."""
    c = cards.blank()
    cards.add_save(c, [0, 5], ONE, fill=0x10)
    cards.add_save(c, [1], TWO, fill=0x20)
    cards.add_save(c, [2], ("BA", "SLUS-00001", "GONE"), deleted=True, fill=0x30)
    cards.add_save(c, [7, 3, 4], THREE, fill=0x40)
    return bytes(c)


def target(free=15):
    """A card with a save in slot 2 and, when `free` is less than 14, its
    other slots taken by a deleted save."""
    c = cards.blank()
    cards.add_save(c, [1], HERE, fill=0x50)
    taken = [s for s in range(15) if s != 1][:14 - free] if free < 14 else []
    if taken:
        cards.add_save(c, taken, ("BA", "SLUS-00009", "FULL"), deleted=True, fill=0x60)
    return bytes(c)


def one_by_one(run, tmp_path, card, src, targets, name="oracle.srm"):
    """The card after importing each save of `targets` from `src`, one
    import at a time."""
    (tmp_path / name).write_bytes(card)
    (tmp_path / "oracle-src.srm").write_bytes(src)
    for t in targets:
        r = run("import", name, "oracle-src.srm", t)
        assert r.status == 0, r.err
    data = (tmp_path / name).read_bytes()
    (tmp_path / name).unlink()
    (tmp_path / "oracle-src.srm").unlink()
    return data


RAW_SIZED = "warning: source 'src.srm' is raw-sized; treating it as a raw memory-card image " \
            "despite the .gme extension\n"


def test_every_save_in_one_edit(run, tmp_path):
    expected = one_by_one(run, tmp_path, target(), source(), ["1", "2", "8"])
    (tmp_path / "card.srm").write_bytes(target())
    (tmp_path / "src.srm").write_bytes(source())
    r = run("import", "--all", "card.srm", "src.srm")
    assert (r.status, r.out, r.err) == (0, "", RAW_SIZED + (
        "Imported BASLUS-00001ONE (2 block(s), slot(s) 1, 3) into card.srm\n"
        "Imported BASLUS-00001TWO (1 block(s), slot(s) 4) into card.srm\n"
        "Imported BESLES-00002THREE (3 block(s), slot(s) 5, 6, 7) into card.srm\n"
        "Imported 3 save(s) from src.srm into card.srm\n"))
    assert (tmp_path / "card.srm").read_bytes() == expected
    assert not [p.name for p in tmp_path.iterdir() if is_temporary(p.name)]


def test_exactly_enough_room_fits(run, tmp_path):
    expected = one_by_one(run, tmp_path, target(free=6), source(), ["1", "2", "8"])
    (tmp_path / "card.srm").write_bytes(target(free=6))
    (tmp_path / "src.srm").write_bytes(source())
    r = run("import", "--all", "card.srm", "src.srm")
    assert r.status == 0, r.err
    assert (tmp_path / "card.srm").read_bytes() == expected


def refusal_cases():
    taken = cards.blank()
    cards.add_save(taken, [4], TWO, fill=0x70)
    cards.add_save(taken, [6], THREE, deleted=True, fill=0x71)  # a deleted save's name counts
    # One slot left free once the deleted save below takes the others.
    crowded = bytearray(taken)
    cards.add_save(crowded, list(range(7, 15)) + [1, 2, 3, 5], ("BA", "SLUS-00009", "X"),
                   deleted=True)
    twice = bytearray(source())
    cards.add_save(twice, [10], ONE, fill=0x11)
    return [
        (bytes(taken), source(), [],
         "2 save(s) of 'src.srm' already exist on target card; nothing was imported "
         "(--skip-existing leaves them out):\n  slot 2: BASLUS-00001TWO\n"
         "  slot 8: BESLES-00002THREE"),
        (target(), bytes(twice), [],
         "1 save(s) of 'src.srm' already exist on target card; nothing was imported "
         "(--skip-existing leaves them out):\n  slot 11: BASLUS-00001ONE (also the name of slot 1)"),
        (target(free=5), source(), [],
         "not enough free slots: the saves of 'src.srm' need 6 block(s), target has 5 free; "
         "nothing was imported, and these do not fit:\n  slot 8: BESLES-00002THREE (3 block(s))"),
        (target(free=1), source(), [],
         "not enough free slots: the saves of 'src.srm' need 6 block(s), target has 1 free; "
         "nothing was imported, and these do not fit:\n  slot 1: BASLUS-00001ONE (2 block(s))\n"
         "  slot 8: BESLES-00002THREE (3 block(s))"),
        # Left out, the saves that remain must still fit.
        (bytes(crowded), source(), ["--skip-existing"],
         "not enough free slots: the saves of 'src.srm' need 2 block(s), target has 1 free; "
         "nothing was imported, and these do not fit:\n  slot 1: BASLUS-00001ONE (2 block(s))"),
    ]


@pytest.mark.parametrize("card,src,args,message", refusal_cases(), ids=range(len(refusal_cases())))
def test_refusals_leave_the_card_untouched(run, tmp_path, card, src, args, message):
    (tmp_path / "card.srm").write_bytes(card)
    (tmp_path / "src.srm").write_bytes(src)
    r = run("import", "--all", *args, "card.srm", "src.srm")
    assert (r.status, r.out) == (1, "")
    assert r.err == RAW_SIZED + f"Error: {message}\n"
    assert (tmp_path / "card.srm").read_bytes() == card


def test_skip_existing_leaves_out_and_lists_the_taken_names(run, tmp_path):
    card = bytearray(target())
    cards.add_save(card, [9], TWO, fill=0x70)
    card = bytes(card)
    expected = one_by_one(run, tmp_path, card, source(), ["1", "8"])
    (tmp_path / "card.srm").write_bytes(card)
    (tmp_path / "src.srm").write_bytes(source())
    r = run("import", "--all", "--skip-existing", "card.srm", "src.srm")
    assert (r.status, r.out, r.err) == (0, "", RAW_SIZED + (
        "Skipped BASLUS-00001TWO (slot 2 of src.srm): a save of that name is already on card.srm\n"
        "Imported BASLUS-00001ONE (2 block(s), slot(s) 1, 3) into card.srm\n"
        "Imported BESLES-00002THREE (3 block(s), slot(s) 4, 5, 6) into card.srm\n"
        "Imported 2 save(s) from src.srm into card.srm\n"))
    assert (tmp_path / "card.srm").read_bytes() == expected


def test_nothing_left_to_import_writes_nothing(run, tmp_path):
    (tmp_path / "card.srm").write_bytes(source())
    (tmp_path / "card.srm").chmod(0o444)  # a write would fail
    (tmp_path / "src.srm").write_bytes(source())
    r = run("import", "--all", "--skip-existing", "card.srm", "src.srm")
    assert r.status == 0, r.err
    assert r.err.endswith("Imported 0 save(s) from src.srm into card.srm\n")


def test_dexdrive_comments_come_along(run, tmp_path):
    src = cards.gme_comment(cards.gme(source()), 7, b"third")
    src = cards.gme_comment(src, 0, b"first")
    (tmp_path / "src.gme").write_bytes(src)
    (tmp_path / "card.gme").write_bytes(cards.gme(target()))
    r = run("import", "--all", "card.gme", "src.gme")
    assert r.status == 0, r.err
    data = (tmp_path / "card.gme").read_bytes()
    comments = [data[64 + 256 * k:64 + 256 * (k + 1)].rstrip(b"\0") for k in range(15)]
    # ONE went to slot 1, TWO to slot 4, THREE to slot 5.
    assert comments[:6] == [b"first", b"", b"", b"", b"third", b""]


@pytest.mark.parametrize("args,message", [
    (["--all", "card.srm", "src.srm", "1"], "--all takes CARD and SOURCE, not a TARGET"),
    (["--all", "--as", "BASLUS-00001NEW", "card.srm", "src.srm"],
     "--as names one save; it is not taken with --all"),
    (["--skip-existing", "card.srm", "src.srm", "1"], "--skip-existing is taken only with --all"),
])
def test_usage_errors(run, tmp_path, args, message):
    (tmp_path / "card.srm").write_bytes(target())
    (tmp_path / "src.srm").write_bytes(source())
    r = run("import", *args)
    assert r.status == 2
    assert message in r.err
    assert (tmp_path / "card.srm").read_bytes() == target()

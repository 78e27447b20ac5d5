"""merge, driven from outside: saves gathered first fit onto OUTPUT, OUTPUT_2,
..., read back byte for byte (each save as import writes it), the same save
twice taken once, two saves of one name both kept on different cards,
DexDrive comments kept, every refusal with nothing written."""

import pytest

import cards
from conftest import OS_TEXT, created_blank, is_temporary

BIG1 = ("BA", "SLUS-00001", "BIG1")
SMALL = ("BA", "SLUS-00001", "SMALL")
BIG2 = ("BE", "SLES-00002", "BIG2")
FIVE = ("BE", "SLES-00002", "FIVE")
SOLO = ("BI", "SLPS-00003", "SOLO")


def card_a():
    c = cards.blank()
    cards.add_save(c, list(range(10)), BIG1, title=b"Big one", fill=0x10)
    cards.add_save(c, [10], SMALL, fill=0x20)
    cards.add_save(c, [11], ("BA", "SLUS-00001", "GONE"), deleted=True, fill=0x30)
    return bytes(c)


def card_b():
    c = cards.blank()
    cards.add_save(c, list(range(9, -1, -1)), BIG2, fill=0x40)
    cards.add_save(c, [10, 11, 12, 13, 14], FIVE, fill=0x50)
    return bytes(c)


def card_c():
    c = cards.blank()
    cards.add_save(c, [6], SOLO, fill=0x60)
    return bytes(c)


def write_sources(tmp_path):
    (tmp_path / "a.srm").write_bytes(card_a())
    (tmp_path / "b.gme").write_bytes(cards.gme_comment(cards.gme(card_b()), 9, b"the big one"))
    (tmp_path / "c.mcs").write_bytes(cards.mcs(card_c(), 6))


def test_first_fit_onto_output_then_output_2(run, tmp_path):
    empty = created_blank(run, tmp_path)
    write_sources(tmp_path)
    r = run("merge", "all.mcd", "a.srm", "b.gme", "c.mcs")
    assert (r.status, r.out, r.err) == (0, "", "Wrote all.mcd (3 save(s), 12 block(s))\n"
                                        "Wrote all_2.mcd (2 save(s), 15 block(s))\n"
                                        "Merged 5 save(s) from 3 file(s) into 2 card(s)\n")
    # BIG2 (10 blocks) does not fit beside BIG1 and SMALL; FIVE fits beside
    # BIG2; SOLO goes back to the first card's room.
    assert (tmp_path / "all.mcd").read_bytes() == cards.packed(
        empty, [(card_a(), list(range(10))), (card_a(), [10]), (card_c(), [6])])
    assert (tmp_path / "all_2.mcd").read_bytes() == cards.packed(
        empty, [(card_b(), list(range(9, -1, -1))), (card_b(), [10, 11, 12, 13, 14])])
    assert run("check", "all.mcd", "all_2.mcd").status == 0
    assert not [p.name for p in tmp_path.iterdir() if is_temporary(p.name)]


def test_a_dexdrive_output_keeps_the_comments(run, tmp_path):
    write_sources(tmp_path)
    r = run("merge", "all.gme", "a.srm", "b.gme", "c.mcs")
    assert r.status == 0, r.err
    second = (tmp_path / "all_2.gme").read_bytes()
    assert second[64:64 + 256] == b"the big one".ljust(256, b"\0")  # from b.gme's slot 10
    assert second[64 + 256:cards.GME_HEADER].strip(b"\0") == b""
    assert (tmp_path / "all.gme").read_bytes()[64:cards.GME_HEADER].strip(b"\0") == b""


@pytest.mark.parametrize("args,names,warning", [
    (["-t", "vgs", "all.mcd"], ["all.mcd", "all_2.mcd"],
     "warning: writing vgs into all.mcd, whose name says raw\n"),
    (["all"], ["all", "all_2"], ""),
    (["x.y.VMP"], ["x.y.VMP", "x.y_2.VMP"], ""),
])
def test_the_container_and_the_numbered_names(run, tmp_path, args, names, warning):
    write_sources(tmp_path)
    r = run("merge", *args, "a.srm", "b.gme")
    assert r.status == 0, r.err
    assert r.err.startswith(warning + f"Wrote {names[0]} ")
    lengths = {"all.mcd": 131136, "all_2.mcd": 131136, "all": 131072, "all_2": 131072,
               "x.y.VMP": 131200, "x.y_2.VMP": 131200}
    for name in names:
        assert len((tmp_path / name).read_bytes()) == lengths[name]


def test_the_same_save_twice_is_taken_once(run, tmp_path):
    empty = created_blank(run, tmp_path)
    (tmp_path / "a.srm").write_bytes(card_a())
    (tmp_path / "small.mcs").write_bytes(cards.mcs(card_a(), 10))
    r = run("merge", "all.mcd", "a.srm", "small.mcs", "a.srm")
    assert (r.status, r.out, r.err) == (0, "", (
        "warning: BASLUS-00001SMALL in small.mcs is the same as in a.srm; taken once\n"
        "warning: BASLUS-00001BIG1 in a.srm is the same as in a.srm; taken once\n"
        "warning: BASLUS-00001SMALL in a.srm is the same as in a.srm; taken once\n"
        "Wrote all.mcd (2 save(s), 11 block(s))\n"
        "Merged 2 save(s) from 3 file(s) into 1 card(s)\n"))
    assert (tmp_path / "all.mcd").read_bytes() == cards.packed(
        empty, [(card_a(), list(range(10))), (card_a(), [10])])


def test_two_saves_of_one_name_both_kept_on_different_cards(run, tmp_path):
    empty = created_blank(run, tmp_path)
    (tmp_path / "a.srm").write_bytes(card_a())
    other = cards.blank()
    cards.add_save(other, [3], SMALL, fill=0x77)  # SMALL's name, other data
    cards.add_save(other, [4], SOLO, fill=0x60)
    (tmp_path / "d.srm").write_bytes(bytes(other))
    r = run("merge", "all.mcd", "a.srm", "d.srm")
    assert (r.status, r.out, r.err) == (0, "", (
        "warning: BASLUS-00001SMALL in d.srm differs from the save of that name in a.srm; both "
        "are kept, on different cards\n"
        "Wrote all.mcd (3 save(s), 12 block(s))\n"
        "Wrote all_2.mcd (1 save(s), 1 block(s))\n"
        "Merged 4 save(s) from 2 file(s) into 2 card(s)\n"))
    assert (tmp_path / "all.mcd").read_bytes() == cards.packed(
        empty, [(card_a(), list(range(10))), (card_a(), [10]), (bytes(other), [4])])
    assert (tmp_path / "all_2.mcd").read_bytes() == cards.packed(empty, [(bytes(other), [3])])


def test_cards_without_saves_give_one_blank_card(run, tmp_path):
    empty = created_blank(run, tmp_path)
    (tmp_path / "none.srm").write_bytes(bytes(cards.blank()))
    r = run("merge", "all.mcd", "none.srm")
    assert (r.status, r.err) == (0, "Wrote all.mcd (0 save(s), 0 block(s))\n"
                                    "Merged 0 save(s) from 1 file(s) into 1 card(s)\n")
    assert (tmp_path / "all.mcd").read_bytes() == empty


def refusal_cases():
    return [
        ({"all.mcd": b"precious"}, ["a.srm"], "output already exists: all.mcd"),
        ({"all_2.mcd": b"precious"}, ["a.srm", "b.gme"], "output already exists: all_2.mcd"),
        ({}, ["a.srm", "missing.srm"],
         f"reading missing.srm\n\nCaused by:\n    {OS_TEXT['not found']}"),
        ({"raw.bin": b"SC" + bytes(cards.BLOCK - 2)}, ["a.srm", "raw.bin"],
         "the save in slot 1 of raw.bin has no name, and no game would find it: import it with "
         "--as NEWNAME to name it; nothing was merged"),
    ]


@pytest.mark.parametrize("files,sources,message", refusal_cases(),
                         ids=range(len(refusal_cases())))
def test_refusals_write_nothing(run, tmp_path, files, sources, message):
    write_sources(tmp_path)
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir() if p.is_file()}
    r = run("merge", "all.mcd", *sources)
    assert (r.status, r.out) == (1, "")
    assert r.err.endswith(f"Error: {message}\n")
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir() if p.is_file()} == before

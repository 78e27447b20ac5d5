"""import, delete, undelete, rename and repair on a card in each container
quorvix writes: the card changes as a raw card does, the file stays in its own
container with its signature or checksum valid, and the container's own
header bytes are kept (a DexDrive file's comments following the saves)."""

import json

import pytest

import cards
from conftest import is_temporary

ONE = ("BA", "SLUS-00001", "ONE00001")
TWO = ("BA", "SLUS-00001", "TWO00001")
GONE = ("BA", "SLUS-00001", "GONE0001")
NEW = ("BE", "SLES-00002", "NEW00001")
NEW_TEXT = cards.save_name(NEW)
CONTAINERS = ["gme", "vgs", "vmp", "mcx"]
# Where the card stands in each container, and the header bytes quorvix
# computes from the card (the DexDrive copies of the directory, the VMP
# signature); every other header byte is the file's own. An MCX is encrypted
# whole.
CARD_AT = {"gme": 3904, "vgs": 64, "vmp": 128}
COMPUTED = {"gme": range(0x15, 0x35), "vgs": range(0), "vmp": range(0x20, 0x34)}


def write(path, data):
    path.write_bytes(bytes(data))
    return path


def card():
    """A one-block save in slot 1, a two-block save in slots 2 and 3, a
    deleted save in slot 6."""
    c = cards.blank()
    cards.add_save(c, [0], ONE, fill=0x10)
    cards.add_save(c, [1, 2], TWO, fill=0x20)
    cards.add_save(c, [5], GONE, deleted=True, fill=0x30)
    return c


def damaged():
    """card() with a stray deleted last block in slot 12, which repair frees."""
    c = card()
    cards.set_frame(c, 11, 0xA3)
    return c


def comment(slot):
    return f"comment of slot {slot + 1}".encode().ljust(256, b"\0")


def in_container(run, tmp_path, fmt, raw):
    """`raw` in container `fmt`, with header bytes of its own: a DexDrive
    file's comments in every slot, a VGS header's reserved bytes set, a VMP
    seed of its own (and so a signature that no longer matches)."""
    write(tmp_path / "made.srm", raw)
    r = run("convert", "-t", fmt, "made.srm", f"made.{fmt}")
    assert r.status == 0, r.err
    data = bytearray((tmp_path / f"made.{fmt}").read_bytes())
    (tmp_path / "made.srm").unlink()
    (tmp_path / f"made.{fmt}").unlink()
    if fmt == "gme":
        for slot in range(15):
            data[64 + 256 * slot:64 + 256 * (slot + 1)] = comment(slot)
    elif fmt == "vgs":
        data[8:16] = b"OWNBYTES"
    elif fmt == "vmp":
        # A seed of its own, the signature left as it was: the edit signs the
        # file again with that seed.
        data[0x0C:0x20] = bytes(range(0x40, 0x54))
    return bytes(data)


# (arguments after the command name, the card it starts from)
EDITS = {
    "import": (["import", "CARD", "src.gme", NEW_TEXT], card),
    "import by slot": (["import", "CARD", "src.gme", "1"], card),
    "delete": (["delete", "CARD", "2"], card),
    "undelete": (["undelete", "CARD", "6"], card),
    "repair": (["repair", "-y", "CARD"], damaged),
    "rename": (["rename", "CARD", "2", NEW_TEXT], card),
    "rename --region": (["rename", "--region", "japan", "CARD", "1"], card),
}


@pytest.fixture
def source(tmp_path):
    return write(tmp_path / "src.gme", cards.gme(cards.add_save(cards.blank(), [0, 1], NEW, fill=0x44)))


def edit(run, path, args):
    return run(*[str(path.name) if a == "CARD" else a for a in args])


@pytest.mark.parametrize("fmt", CONTAINERS)
@pytest.mark.parametrize("what", EDITS)
def test_an_edit_writes_the_card_back_in_its_own_container(run, tmp_path, source, fmt, what):
    args, start = EDITS[what]
    # The same edit on the raw card: the card the container must hold after.
    raw = write(tmp_path / "card.srm", start())
    expected = edit(run, raw, args)
    assert expected.status == 0, expected.err

    before = in_container(run, tmp_path, fmt, start())
    path = write(tmp_path / f"card.{fmt}", before)
    r = edit(run, path, args)
    assert (r.status, r.out) == (0, "")
    shown = expected.err.replace("card.srm", path.name)
    if what == "repair" and fmt == "vmp":
        shown = shown.replace("(1 change(s))", "(2 change(s))").replace(
            "its data block is kept)\n", "its data block is kept)\n"
            "  sign the VMP file again with its own seed\n")
    assert r.err == shown
    after = path.read_bytes()
    assert len(after) == len(before)

    r = run("convert", "-t", "raw", path.name, "back.srm")
    assert r.status == 0, r.err
    assert (tmp_path / "back.srm").read_bytes() == raw.read_bytes()
    r = run("check", path.name)
    assert (r.status, r.out, r.err) == (0, f"{path.name}: ok\n", "")
    listed = json.loads(run("list", "--json", path.name).out)
    assert (listed["format"], listed["warnings"]) == (fmt, [])
    if fmt in CARD_AT:
        header = range(CARD_AT[fmt])
        kept = [i for i in header if i not in COMPUTED[fmt] and not (fmt == "gme" and i >= 64)]
        assert [after[i] for i in kept] == [before[i] for i in kept]
    assert not [p.name for p in tmp_path.iterdir() if is_temporary(p.name)]


def comments(data):
    return [data[64 + 256 * slot:64 + 256 * (slot + 1)] for slot in range(15)]


# The DexDrive comments after each edit: a save removed or replaced takes
# its comment with it, the slots a save is imported into start with none,
# a save brought back keeps its own.
COMMENTS = [
    (["delete", "card.gme", "2"], {1, 2}),
    (["import", "card.gme", "src.gme", NEW_TEXT], {3, 4}),
    (["undelete", "card.gme", "6"], set()),
    (["repair", "-y", "card.gme"], set()),
    (["rename", "card.gme", "2", NEW_TEXT], set()),
]


@pytest.mark.parametrize("args,cleared", COMMENTS, ids=[c[0][0] for c in COMMENTS])
def test_dexdrive_comments_follow_the_saves(run, tmp_path, source, args, cleared):
    start = damaged() if args[0] == "repair" else card()
    path = write(tmp_path / "card.gme", in_container(run, tmp_path, "gme", start))
    assert run(*args).status == 0
    assert comments(path.read_bytes()) == [
        bytes(256) if slot in cleared else comment(slot) for slot in range(15)]


# A file that holds no whole card, or a card behind a header quorvix does not
# write, is refused by every editing command, the file unchanged.
REFUSED = {
    "psx-card": (cards.psx_card(card()), "{} target must be a raw .srm/.mcd memory-card image "
                 "(131072 bytes); refusing to modify 'card.bin'"),
    "mcs": (cards.mcs(card(), 0), "{} target must be a raw .srm/.mcd memory-card image "
            "(131072 bytes); refusing to modify 'card.bin'"),
    "cut-short gme": (cards.gme(card())[:3904 + 4 * 8192],
                      "{} writes only whole card files; refusing to modify 'card.bin', which "
                      "holds 4 of 16 blocks"),
}
REPAIR_ACCEPTS = ("a raw .srm/.mcd memory-card image or a DexDrive .gme, VGS, VMP or MCX card")


@pytest.mark.parametrize("kind", REFUSED)
@pytest.mark.parametrize("args", [["import", "card.bin", "src.gme", NEW_TEXT],
                                  ["delete", "card.bin", "1"], ["undelete", "card.bin", "6"],
                                  ["repair", "-y", "card.bin"],
                                  ["rename", "card.bin", "1", NEW_TEXT]], ids=lambda a: a[0])
def test_files_not_written_whole_are_refused(run, tmp_path, source, kind, args):
    data, message = REFUSED[kind]
    if args[0] == "repair":
        message = message.replace(
            "a raw .srm/.mcd memory-card image (131072 bytes)", REPAIR_ACCEPTS)
    path = write(tmp_path / "card.bin", data)
    r = run(*args)
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message.format(args[0])}\n")
    assert path.read_bytes() == data

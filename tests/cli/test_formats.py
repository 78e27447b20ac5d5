"""Every card container and single-save file, driven from outside: list shows
each (a single save as one row without a slot), and import takes a save from
each, the raw save under the name the user gives it. The files come from
quorvix-samples --formats: the quest card in every container and its
three-block save BASLUS-97101ATLAS000 in every single-save format."""

import json
import shutil
import subprocess

import pexpect
import pytest

import cards
from conftest import QUORVIX, is_temporary, samples_command
from test_samples import QUEST_TABLE

ATLAS = "BASLUS-97101ATLAS000"
CONTAINERS = ["quest.gme", "quest.raw", "quest.vgs", "quest.psx-card", "quest.vmp", "quest.mcx"]
SINGLE_SAVES = {"atlas.mcs": "MCS", "atlas.psx": "PSX", "atlas.psv": "PSV"}

VMP_WARNING = "VMP signature does not match; a PSP or PS Vita will refuse this card"
MCX_WARNING = "MCX checksum does not match; a PS Vita will refuse this card"
PSV_WARNING = "PSV signature does not match; a PS3 will refuse this save"


def atlas_table(kind):
    return (
        "┌──────┬──────────────────────┬──────────────────────────┬─────────┬────────┬──────────┬────────┐\n"
        "│ Slot │ Save                 │ Title                    │ Region  │ Blocks │     Size │ Status │\n"
        "├──────┼──────────────────────┼──────────────────────────┼─────────┼────────┼──────────┼────────┤\n"
        "│      │ BASLUS-97101ATLAS000 │ Sample Quest World Atlas │ America │      3 │ 24.0 KiB │ active │\n"
        "└──────┴──────────────────────┴──────────────────────────┴─────────┴────────┴──────────┴────────┘\n"
        f"Single save ({kind})\n")


# A raw save holds no name: its Save cell (and the region taken from the
# name) stays empty.
RAW_SAVE_TABLE = (
    "┌──────┬──────┬──────────────────────────┬────────┬────────┬──────────┬────────┐\n"
    "│ Slot │ Save │ Title                    │ Region │ Blocks │     Size │ Status │\n"
    "├──────┼──────┼──────────────────────────┼────────┼────────┼──────────┼────────┤\n"
    "│      │      │ Sample Quest World Atlas │        │      3 │ 24.0 KiB │ active │\n"
    "└──────┴──────┴──────────────────────────┴────────┴────────┴──────────┴────────┘\n"
    "Single save (raw save)\n")


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    out = tmp_path_factory.mktemp("formats")
    subprocess.run(samples_command("--formats", str(out)), check=True, timeout=60)
    return out


@pytest.fixture
def place(samples, tmp_path):
    """Copies sample files into the test's directory, optionally damaged:
    place(name, flip=offset) inverts one byte (a negative offset counts from
    the end)."""
    def _place(name, flip=None):
        target = tmp_path / name
        shutil.copyfile(samples / name, target)
        if flip is not None:
            data = bytearray(target.read_bytes())
            data[flip] ^= 0xFF
            target.write_bytes(data)
        return target
    return _place


def write(path, data):
    path.write_bytes(bytes(data))
    return path


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if is_temporary(p.name))


# ---- list ----

@pytest.mark.parametrize("name", CONTAINERS)
def test_list_reads_every_container(run, place, name):
    place(name)
    r = run("list", name)
    assert (r.status, r.err, r.out) == (0, "", QUEST_TABLE)


@pytest.mark.parametrize("name,kind", SINGLE_SAVES.items())
def test_list_shows_a_single_save_as_one_row(run, place, name, kind):
    place(name)
    r = run("list", name)
    assert (r.status, r.err, r.out) == (0, "", atlas_table(kind))


def test_list_shows_a_raw_save_without_a_name(run, place):
    place("atlas.raw-save")
    r = run("list", "atlas.raw-save")
    assert (r.status, r.err, r.out) == (0, "", RAW_SAVE_TABLE)


def test_list_of_mixed_files_gets_headings(run, place):
    for name in ("quest.vmp", "atlas.mcs"):
        place(name)
    r = run("list", "quest.vmp", "atlas.mcs")
    assert (r.status, r.err) == (0, "")
    assert r.out == "== quest.vmp ==\n" + QUEST_TABLE + "\n== atlas.mcs ==\n" + atlas_table("MCS")


@pytest.mark.parametrize("name,flip,warning,table", [
    ("quest.vmp", 0x20, VMP_WARNING, QUEST_TABLE),          # the signature
    ("quest.vmp", 0x0C, VMP_WARNING, QUEST_TABLE),          # the seed
    ("quest.mcx", -1, MCX_WARNING, QUEST_TABLE),            # the encrypted checksum
    ("atlas.psv", 0x1C, PSV_WARNING, atlas_table("PSV")),   # the signature
], ids=["vmp-signature", "vmp-seed", "mcx-checksum", "psv-signature"])
def test_list_warns_of_a_signature_that_does_not_match(run, place, name, flip, warning, table):
    place(name, flip=flip)
    r = run("list", name)
    assert (r.status, r.out) == (0, table)
    assert r.err == f"warning: {name}: {warning}\n"


def test_list_refuses_a_damaged_magic_as_before(run, place):
    place("atlas.psv", flip=1)
    r = run("list", "atlas.psv")
    assert (r.status, r.out) == (1, "")
    assert r.err == (
        "Error: unsupported card format for 'atlas.psv': expected a .gme file (134976 bytes) "
        "or a raw memory-card image (.srm/.mcd; 131072 bytes starting with MC)\n")


# ---- import ----

def atlas_blocks(samples):
    return (samples / "atlas.raw-save").read_bytes()


def states_and_links(card, slots):
    """(state, next link) of each 0-based slot's directory frame."""
    return [(card[(s + 1) * 128], card[(s + 1) * 128 + 8]) for s in slots]


# (source, what follows it): by name; left out, the save is the one a
# single-save file holds (a raw save, which holds no name, takes one with
# --as); by slot.
SOURCES = [("atlas.mcs", (ATLAS,)), ("atlas.psx", (ATLAS,)), ("atlas.psv", (ATLAS,)),
           ("atlas.raw-save", (ATLAS,)), ("quest.vmp", (ATLAS,)), ("quest.mcx", (ATLAS,)),
           ("atlas.mcs", ()), ("atlas.psx", ()), ("atlas.psv", ()), ("atlas.mcs", ("1",)),
           ("atlas.raw-save", ("--as", ATLAS)), ("quest.mcx", ("2",))]


@pytest.mark.parametrize("source,args", SOURCES)
def test_import_into_an_empty_card(run, place, samples, tmp_path, source, args):
    card = write(tmp_path / "card.srm", cards.blank())
    place(source)
    r = run("import", "card.srm", source, *args)
    assert (r.status, r.out) == (0, "")
    assert r.err == f"Imported {ATLAS} (3 block(s), slot(s) 1, 2, 3) into card.srm\n"
    data = card.read_bytes()
    assert data[8192:4 * 8192] == atlas_blocks(samples)
    assert states_and_links(data, [0, 1, 2]) == [(0x51, 1), (0x52, 2), (0x53, 0xFF)]
    assert data[128 + 10:128 + 30] == ATLAS.encode()
    assert leftovers(tmp_path) == []


def test_import_into_a_fragmented_card(run, place, samples, tmp_path):
    # Slots 1, 3 and 5 hold saves: the three blocks go to 2, 4 and 6.
    target = cards.blank()
    for slot, ident in ((0, "ONE"), (2, "THREE"), (4, "FIVE")):
        cards.add_save(target, [slot], ("BA", "SLUS-00001", ident))
    card = write(tmp_path / "card.srm", target)
    place("atlas.psv")
    r = run("import", "card.srm", "atlas.psv", ATLAS)
    assert (r.status, r.out) == (0, "")
    assert r.err == f"Imported {ATLAS} (3 block(s), slot(s) 2, 4, 6) into card.srm\n"
    data = card.read_bytes()
    blocks = atlas_blocks(samples)
    for k, slot in enumerate([1, 3, 5]):
        assert data[(slot + 1) * 8192:(slot + 2) * 8192] == blocks[k * 8192:(k + 1) * 8192]
    assert states_and_links(data, [1, 3, 5]) == [(0x51, 3), (0x52, 5), (0x53, 0xFF)]
    assert data[:2 * 128] == bytes(target[:2 * 128])  # slot 1 untouched
    listed = run("list", "card.srm")
    assert listed.status == 0 and "Free slots: 9 of 15" in listed.out


def test_raw_save_takes_the_name_its_card_reads_back(run, place, tmp_path):
    # The name fills the directory frame's name bytes; the card reads them as
    # region, product code and identifier, each trimmed.
    write(tmp_path / "card.srm", cards.blank())
    place("atlas.raw-save")
    r = run("import", "card.srm", "atlas.raw-save", "BA SLUS-1 X")
    assert r.status == 0
    assert r.err == "Imported BASLUS-1 X (3 block(s), slot(s) 1, 2, 3) into card.srm\n"
    listed = run("list", "card.srm")
    assert "│    1 │ BASLUS-1 X │ Sample Quest World Atlas │ America │" in listed.out


NAME_RULE = "must be 1 to 20 printable ASCII characters, not only spaces"


@pytest.mark.parametrize("name,shown", [
    ("", ""),
    ("   ", "   "),  # a card reads no name in spaces
    ("BASLUS-97101ATLAS0001", "BASLUS-97101ATLAS0001"),  # 21 characters
    ("caf\u00e9", "caf\u00e9"),
    ("tab\there", "tab\u2409here"),
])
def test_raw_save_with_a_bad_name_is_refused(run, place, tmp_path, name, shown):
    card = write(tmp_path / "card.srm", cards.blank())
    place("atlas.raw-save")
    r = run("import", "card.srm", "atlas.raw-save", name)
    assert (r.status, r.out) == (1, "")
    assert r.err == f"Error: save name '{shown}' {NAME_RULE}\n"
    assert card.read_bytes() == bytes(cards.blank())
    assert leftovers(tmp_path) == []


def test_raw_save_name_is_checked_before_the_card_is_read(run, place):
    # Naming the raw save is part of reading the source, which comes first.
    place("atlas.raw-save")
    r = run("import", "missing.srm", "atlas.raw-save", "x" * 21)
    assert (r.status, r.out) == (1, "")
    assert r.err == f"Error: save name '{'x' * 21}' {NAME_RULE}\n"


@pytest.mark.parametrize("source", ["atlas.mcs", "quest.gme"])
def test_an_empty_name_is_refused_for_every_source(run, place, tmp_path, source):
    """A save without a name is one no game finds: a source whose save has
    an empty name cannot put it on a card under that name."""
    data = bytearray((place(source)).read_bytes())
    if source == "atlas.mcs":
        data[10:30] = bytes(20)  # the MCS frame's name
        data[127] = cards._checksum(data[:128])
    (tmp_path / source).write_bytes(data)
    card = write(tmp_path / "card.srm", cards.blank())
    r = run("import", "card.srm", source, "")
    assert (r.status, r.out) == (1, "")
    assert r.err == f"Error: save name '' {NAME_RULE}\n"
    assert card.read_bytes() == bytes(cards.blank())


def test_named_single_save_must_be_asked_for_by_its_name(run, place, tmp_path):
    card = write(tmp_path / "card.srm", cards.blank())
    place("atlas.mcs")
    r = run("import", "card.srm", "atlas.mcs", "BASLUS-97101ATLAS001")
    assert (r.status, r.out) == (1, "")
    assert r.err == "Error: save 'BASLUS-97101ATLAS001' not found in source card\n"
    assert card.read_bytes() == bytes(cards.blank())


@pytest.mark.parametrize("args,report", [
    ((), "Error: source 'atlas.raw-save' is a raw save, which holds no name: give the name to "
         "import it under as TARGET or with --as\n"),
    ((ATLAS, "--as", ATLAS), "Error: source 'atlas.raw-save' is a raw save, which holds no name: "
                             "give the name to import it under as TARGET or with --as, not both\n"),
    (("--as", "x" * 21), f"Error: save name '{'x' * 21}' {NAME_RULE}\n"),
])
def test_raw_save_needs_one_name(run, place, tmp_path, args, report):
    card = write(tmp_path / "card.srm", cards.blank())
    place("atlas.raw-save")
    r = run("import", "card.srm", "atlas.raw-save", *args)
    assert (r.status, r.out, r.err) == (1, "", report)
    assert card.read_bytes() == bytes(cards.blank())


def test_a_single_save_without_a_name_needs_one(run, place, tmp_path):
    data = bytearray(place("atlas.mcs").read_bytes())
    data[10:30] = bytes(20)
    data[127] = cards._checksum(data[:128])
    (tmp_path / "atlas.mcs").write_bytes(data)
    card = write(tmp_path / "card.srm", cards.blank())
    r = run("import", "card.srm", "atlas.mcs")
    assert (r.status, r.out) == (1, "")
    assert r.err == "Error: the save in slot 1 of 'atlas.mcs' has no name: give it one with --as\n"
    assert card.read_bytes() == bytes(cards.blank())
    r = run("import", "card.srm", "atlas.mcs", "--as", ATLAS)
    assert (r.status, r.err) == (0, f"Imported {ATLAS} (3 block(s), slot(s) 1, 2, 3) into card.srm\n")


def test_a_container_holding_several_saves_names_them(run, place, tmp_path):
    card = write(tmp_path / "card.srm", cards.blank())
    place("quest.vmp")
    r = run("import", "card.srm", "quest.vmp")
    assert (r.status, r.out) == (1, "")
    assert r.err == ("Error: source 'quest.vmp' holds 5 saves; choose one by its slot number or save name:\n"
                     "  slot 1: BASLUS-97101QUEST001\n"
                     "  slot 2: BASLUS-97101ATLAS000\n"
                     "  slot 5: BASLUS-97101QUEST002 (deleted)\n"
                     "  slot 6: BISLPS-97102QUESTJP1\n"
                     "  slot 7: BESLES-97103QUESTEU1\n")
    assert card.read_bytes() == bytes(cards.blank())
    r = run("import", "card.srm", "quest.vmp", "2")
    assert (r.status, r.err) == (0, f"Imported {ATLAS} (3 block(s), slot(s) 1, 2, 3) into card.srm\n")


def test_import_when_space_is_short(run, place, tmp_path):
    target = cards.blank()
    for slot in range(13):
        cards.add_save(target, [slot], ("BA", "SLUS-00001", f"S{slot:02d}"))
    card = write(tmp_path / "card.srm", target)
    place("atlas.psx")
    r = run("import", "card.srm", "atlas.psx", ATLAS)
    assert (r.status, r.out) == (1, "")
    assert r.err == f"Error: not enough free slots: '{ATLAS}' needs 3 block(s), target has 2 free\n"
    assert card.read_bytes() == bytes(target)
    assert leftovers(tmp_path) == []


def test_psv_with_a_bad_signature_warns_and_imports(run, place, samples, tmp_path):
    card = write(tmp_path / "card.srm", cards.blank())
    place("atlas.psv", flip=0x1C)
    r = run("import", "card.srm", "atlas.psv", ATLAS)
    assert (r.status, r.out) == (0, "")
    assert r.err == (f"warning: {PSV_WARNING}\n"
                     f"Imported {ATLAS} (3 block(s), slot(s) 1, 2, 3) into card.srm\n")
    assert card.read_bytes()[8192:4 * 8192] == atlas_blocks(samples)


def existing_atlas_card():
    """A card that already holds a one-block BASLUS-97101ATLAS000 in slot 5,
    and another save in slot 1."""
    card = cards.blank()
    cards.add_save(card, [0], ("BE", "SLES-00002", "OTHER"))
    cards.add_save(card, [4], ("BA", "SLUS-97101", "ATLAS000"), fill=0x10)
    return card


@pytest.mark.parametrize("source", ["atlas.mcs", "atlas.raw-save"])
def test_existing_name_without_terminal_is_refused(run, place, tmp_path, source):
    card = write(tmp_path / "card.srm", existing_atlas_card())
    place(source)
    r = run("import", "card.srm", source, ATLAS)
    assert (r.status, r.out) == (1, "")
    assert r.err == f"Error: save '{ATLAS}' already exists on target card\n"
    assert card.read_bytes() == bytes(existing_atlas_card())


def spawn(tmp_path, *args):
    return pexpect.spawn(QUORVIX, list(args), cwd=str(tmp_path), timeout=20, encoding="utf-8")


@pytest.mark.parametrize("source", ["atlas.psv", "atlas.raw-save"])
def test_existing_name_asks_and_overwrites(place, samples, tmp_path, source):
    card = write(tmp_path / "card.srm", existing_atlas_card())
    place(source)
    child = spawn(tmp_path, "import", "card.srm", source, ATLAS)
    child.expect_exact(f"Save {ATLAS} already exists on card.srm, overwrite it with the one "
                       f"from {source}? (y/n) ")
    child.sendline("y")
    child.expect_exact(f"Imported {ATLAS} (3 block(s), slot(s) 2, 3, 4) into card.srm")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    data = card.read_bytes()
    assert data[2 * 8192:5 * 8192] == atlas_blocks(samples)
    assert data[5 * 8192:6 * 8192] == bytes(8192)  # the old copy's slot 5, formatted
    assert data[5 * 128] == 0xA0


def test_existing_name_declined_leaves_the_card(place, tmp_path):
    card = write(tmp_path / "card.srm", existing_atlas_card())
    place("atlas.mcs")
    child = spawn(tmp_path, "import", "card.srm", "atlas.mcs", ATLAS)
    child.expect_exact(f"Save {ATLAS} already exists on card.srm, overwrite it with the one "
                       "from atlas.mcs? (y/n) ")
    child.sendline("n")
    child.expect_exact("Error: import cancelled; 'card.srm' unchanged")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 1
    assert card.read_bytes() == bytes(existing_atlas_card())
    assert leftovers(tmp_path) == []


# ---- DexDrive files cut after their last block in use ----

def cut_dexdrive(tmp_path, blocks):
    """A card with a one-block save in slot 1 and a two-block save in slots 2
    and 3, as a DexDrive file holding only its first `blocks` blocks."""
    card = cards.blank()
    cards.add_save(card, [0], ("BA", "SLUS-00001", "ONE"))
    cards.add_save(card, [1, 2], ("BA", "SLUS-00001", "TWO"), fill=0x60)
    whole = cards.gme(card)
    write(tmp_path / "whole.gme", whole)
    return write(tmp_path / "cut.gme", whole[:cards.GME_HEADER + blocks * cards.BLOCK]), card


@pytest.mark.parametrize("blocks,length", [(1, 12096), (2, 20288), (15, 126784)])
def test_list_reads_a_dexdrive_file_cut_short(run, tmp_path, blocks, length):
    path, _ = cut_dexdrive(tmp_path, blocks)
    assert path.stat().st_size == length
    r = run("list", "cut.gme")
    assert (r.status, r.out) == (0, run("list", "whole.gme").out)
    assert r.err == f"warning: cut.gme: cut.gme holds {blocks} of 16 blocks; the rest read as free\n"
    r = run("list", "--json", "cut.gme")
    assert json.loads(r.out)["warnings"] == [
        f"cut.gme holds {blocks} of 16 blocks; the rest read as free"]


@pytest.mark.parametrize("length", [cards.GME_HEADER, cards.GME_HEADER + 2 * cards.BLOCK + 1,
                                    cards.GME_HEADER + 2 * cards.BLOCK - 1])
def test_a_dexdrive_file_of_any_other_length_is_refused_as_before(run, tmp_path, length):
    cut_dexdrive(tmp_path, 2)
    write(tmp_path / "odd.gme", (tmp_path / "whole.gme").read_bytes()[:length])
    r = run("list", "odd.gme")
    assert (r.status, r.out) == (1, "")
    assert r.err.startswith("Error: unsupported card format for 'odd.gme'")


def test_a_dexdrive_file_cut_short_needs_its_magic(run, tmp_path):
    _, card = cut_dexdrive(tmp_path, 2)
    write(tmp_path / "bare.gme", cards.gme(card, magic=False)[:cards.GME_HEADER + 2 * cards.BLOCK])
    r = run("list", "bare.gme")
    assert (r.status, r.out) == (1, "")
    assert r.err.startswith("Error: unsupported card format for 'bare.gme'")


def test_import_from_a_dexdrive_file_cut_short(run, tmp_path):
    _, source = cut_dexdrive(tmp_path, 2)
    card = write(tmp_path / "card.srm", cards.blank())
    r = run("import", "card.srm", "cut.gme", "BASLUS-00001ONE")
    assert (r.status, r.out) == (0, "")
    assert r.err == ("warning: cut.gme holds 2 of 16 blocks; the rest read as free\n"
                     "Imported BASLUS-00001ONE (1 block(s), slot(s) 1) into card.srm\n")
    assert card.read_bytes()[cards.BLOCK:2 * cards.BLOCK] == source[cards.BLOCK:2 * cards.BLOCK]

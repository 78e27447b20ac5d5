"""export, driven from outside: each save format byte-checked (the PSV check
value, the save's own blocks), export then import giving the source card's
save back, the target grammar of delete, deleted saves, hostile save names
landing where the file-name rule puts them, --all with every name checked
before the first write, and nothing replaced or left behind."""

import json
import subprocess

import pytest

import cards
from conftest import (EXISTING_KINDS, SEP, check_existing_kept, is_temporary, place_existing,
                      place_output, posix_only, samples_command)

ONE = ("BA", "SLUS-00001", "SAVE0001")
THREE = ("BE", "SLES-00002", "THREE002")
GONE = ("BI", "SLPS-00003", "GONE0003")


def card_with_saves():
    """A one-block save in slot 1, a three-block save in slots 4, 2, 7 (chain
    order) and a deleted one-block save in slot 9."""
    card = cards.blank()
    cards.add_save(card, [0], ONE, title=b"One")
    cards.add_save(card, [3, 1, 6], THREE, title=b"Three", fill=0x41)
    cards.add_save(card, [8], GONE, deleted=True, fill=0x71)
    return bytes(card)


def chain_of(card, first):
    """The 0-based slots of the save starting at `first`, in chain order."""
    slots = [first]
    while card[(slots[-1] + 1) * cards.FRAME + 8] != 0xFF:
        slots.append(card[(slots[-1] + 1) * cards.FRAME + 8])
    return slots


def blocks_of(card, first):
    return b"".join(card[(s + 1) * cards.BLOCK:(s + 2) * cards.BLOCK]
                    for s in chain_of(card, first))


def frame_of(card, slot):
    base = (slot + 1) * cards.FRAME
    return card[base:base + cards.FRAME]


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if is_temporary(p.name))


def files_in(directory):
    return sorted(p.name for p in directory.iterdir())


@pytest.fixture
def card(tmp_path):
    (tmp_path / "card.mcr").write_bytes(card_with_saves())
    return tmp_path / "card.mcr"


@pytest.fixture
def fixtures(tmp_path):
    """The cards quorvix-samples writes for these tests, in tmp_path/fx."""
    subprocess.run(samples_command("--export-fixtures", str(tmp_path / "fx")), check=True,
                   timeout=60)
    return tmp_path / "fx"


# format, the default file name of THREE, the length of the file's header
FORMATS = [
    ("mcs", "BESLES-00002THREE002.mcs", 128),
    ("raw", "BESLES-00002THREE002", 0),
    ("psx", "BESLES-00002THREE002.psx", 54),
    # the first 12 characters, then "THREE002" in hex digits
    ("psv", "BESLES-000025448524545303032.PSV", 0x84),
]


@pytest.mark.parametrize("fmt,file_name,header", FORMATS)
def test_each_format_holds_the_save_blocks_in_chain_order(run, card, tmp_path, fmt, file_name,
                                                          header):
    args = ["-t", fmt] if fmt != "mcs" else []
    r = run("export", *args, "card.mcr", "4")
    assert (r.status, r.out) == (0, "")
    assert r.err == f"Exported BESLES-00002THREE002 (3 block(s)) to {file_name}\n"
    data = (tmp_path / file_name).read_bytes()
    source = card.read_bytes()
    assert len(data) == header + 3 * cards.BLOCK
    assert data[header:] == blocks_of(source, 3)
    if fmt == "mcs":
        frame = data[:128]
        assert frame[0] == 0x51 and frame[4:8] == (3 * cards.BLOCK).to_bytes(4, "little")
        assert frame[10:128 - 1] == frame_of(source, 3)[10:127]
        assert cards._checksum(frame) == frame[127]
    if fmt == "psx":
        assert data[:21] == b"BESLES-00002THREE002\0" and data[0x15:0x15 + 6] == b"Three\0"
    if fmt == "psv":
        assert data[:4] == b"\0VSP" and data[0x64:0x64 + 20] == b"BESLES-00002THREE002"
    assert leftovers(tmp_path) == []


def test_psv_check_value(run, fixtures, tmp_path):
    r = run("export", "--to", "psv", "fx/check.mcr", "BASLUS-99999QUORVIX")
    assert (r.status, r.err) == (
        0, "Exported BASLUS-99999QUORVIX (1 block(s)) to BASLUS-9999951554F52564958.PSV\n")
    data = (tmp_path / "BASLUS-9999951554F52564958.PSV").read_bytes()
    assert len(data) == 8324
    assert data[0x08:0x1C] == bytes(range(20))
    assert data[0x1C:0x30].hex() == "bc4085f2e20bbfdeeb9d26ceb2ce9180070f618a"
    assert data[0x5C:0x60] == (8192).to_bytes(4, "little")


@pytest.mark.parametrize("fmt", ["mcs", "psx", "psv"])
@pytest.mark.parametrize("target,first", [("1", 0), ("BESLES-00002THREE002", 3)])
def test_export_then_import_gives_the_source_save(run, card, tmp_path, fmt, target, first):
    """save -> format -> card: the save an empty card gets by importing the
    exported file has the source card's blocks, the states and size of its
    directory frames, and its first frame's name and other bytes (the links
    follow the slots it lands in)."""
    source = card.read_bytes()
    name = "".join(ONE if first == 0 else THREE)
    assert run("export", "-t", fmt, "card.mcr", target, "save.file").status == 0
    assert run("create", "empty.mcr").status == 0
    r = run("import", "empty.mcr", "save.file", name)
    assert r.status == 0, r.err
    got = (tmp_path / "empty.mcr").read_bytes()
    assert blocks_of(got, 0) == blocks_of(source, first)
    for new, old in zip(chain_of(got, 0), chain_of(source, first), strict=True):
        assert frame_of(got, new)[:8] == frame_of(source, old)[:8]
    assert frame_of(got, 0)[10:127] == frame_of(source, first)[10:127]
    # The file exported from that card is the same file again.
    assert run("export", "-t", fmt, "empty.mcr", "1", "again.file").status == 0
    assert (tmp_path / "again.file").read_bytes() == (tmp_path / "save.file").read_bytes()


@pytest.mark.parametrize("container", ["gme", "vgs", "vmp", "mcx"])
def test_every_container_exports_the_same_file(run, card, tmp_path, container):
    assert run("convert", "-t", container, "card.mcr", "card.other").status == 0
    assert run("export", "-t", "psv", "card.mcr", "4", "from_raw.psv").status == 0
    r = run("export", "-t", "psv", "card.other", "4", "from_other.psv")
    assert r.status == 0 and "warning" not in r.err
    assert (tmp_path / "from_other.psv").read_bytes() == (tmp_path / "from_raw.psv").read_bytes()


def test_a_single_save_file_is_a_card_of_one_save(run, card, tmp_path):
    """The way to turn one save format into another."""
    assert run("export", "card.mcr", "4", "three.mcs").status == 0
    r = run("export", "-t", "psx", "three.mcs", "1", "three.psx")
    assert (r.status, r.err) == (0, "Exported BESLES-00002THREE002 (3 block(s)) to three.psx\n")
    assert (tmp_path / "three.psx").read_bytes()[54:] == blocks_of(card.read_bytes(), 3)


@pytest.mark.parametrize("target", ["9", "BISLPS-00003GONE0003"])
def test_a_deleted_save_is_exported_with_a_warning(run, card, tmp_path, target):
    r = run("export", "card.mcr", target)
    assert (r.status, r.err) == (
        0, "warning: exporting deleted save BISLPS-00003GONE0003\n"
           "Exported BISLPS-00003GONE0003 (1 block(s)) to BISLPS-00003GONE0003.mcs\n")
    data = (tmp_path / "BISLPS-00003GONE0003.mcs").read_bytes()
    # It comes out as a live save.
    assert data[0] == 0x51 and data[128:] == blocks_of(card.read_bytes(), 8)


@pytest.mark.parametrize("target,message", [
    ("0", "no save at slot '0': slots run 1..=15"),
    (" 16 ", "no save at slot ' 16 ': slots run 1..=15"),
    ("2", "no save starts at slot 2"),  # the second block of a save
    ("3", "no save starts at slot 3"),  # free
    ("+04x", "save '+04x' not found on card"),
    ("BESLES-00002THREE002 ", "save 'BESLES-00002THREE002 ' not found on card"),
])
def test_target_refusals_are_deletes(run, card, tmp_path, target, message):
    r = run("export", "card.mcr", target)
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message}\n")
    assert files_in(tmp_path) == ["card.mcr", "home"]


def test_slot_written_with_a_plus_and_zeros(run, card, tmp_path):
    r = run("export", "card.mcr", " +004")
    assert (r.status, r.err) == (
        0, "Exported BESLES-00002THREE002 (3 block(s)) to BESLES-00002THREE002.mcs\n")


def test_unreadable_card_is_refused_as_list_refuses_it(run, tmp_path):
    (tmp_path / "junk.bin").write_bytes(b"not a card")
    r = run("export", "junk.bin", "1")
    assert r.status == 1
    assert r.err.startswith("Error: unsupported card format for 'junk.bin': expected ")
    assert files_in(tmp_path) == ["home", "junk.bin"]


def test_a_bad_vmp_signature_warns_and_exports(run, card, tmp_path):
    assert run("convert", "-t", "vmp", "card.mcr", "card.vmp").status == 0
    data = bytearray((tmp_path / "card.vmp").read_bytes())
    data[0x20] ^= 1
    (tmp_path / "card.vmp").write_bytes(data)
    r = run("export", "card.vmp", "1")
    assert (r.status, r.err) == (
        0, "warning: VMP signature does not match; a PSP or PS Vita will refuse this card\n"
           "Exported BASLUS-00001SAVE0001 (1 block(s)) to BASLUS-00001SAVE0001.mcs\n")


@pytest.mark.parametrize("kind", [*EXISTING_KINDS, "itself"])
def test_existing_output_is_refused(run, card, tmp_path, kind):
    out = place_output(tmp_path / "out.mcs", kind, card)
    before = card.read_bytes()
    r = run("export", "card.mcr", "1", out.name)
    assert (r.status, r.out, r.err) == (1, "", f"Error: output already exists: {out.name}\n")
    assert card.read_bytes() == before
    check_existing_kept(out, kind)
    assert leftovers(tmp_path) == []


def test_existing_default_name_is_refused(run, card, tmp_path):
    (tmp_path / "BASLUS-00001SAVE0001.psx").write_bytes(b"precious")
    r = run("export", "-t", "psx", "card.mcr", "1")
    assert (r.status, r.err) == (1, "Error: output already exists: BASLUS-00001SAVE0001.psx\n")
    assert (tmp_path / "BASLUS-00001SAVE0001.psx").read_bytes() == b"precious"


# slot, the save's name, its file under each format
HOSTILE = [
    ("1", "../../x", {"mcs": ".._.._x.mcs", "raw": ".._.._x", "psx": ".._.._x.psx",
                      "psv": ".._.._x.PSV"}),
    ("2", "a/b", {"mcs": "a_b.mcs", "raw": "a_b", "psx": "a_b.psx", "psv": "a_b.PSV"}),
    ("3", "CON", {"mcs": "CON_.mcs", "raw": "CON_", "psx": "CON_.psx", "psv": "CON_.PSV"}),
    ("4", ".", {"mcs": "_.mcs", "raw": "_", "psx": "_.psx", "psv": "_.PSV"}),
]


@pytest.mark.parametrize("fmt", ["mcs", "raw", "psx", "psv"])
@pytest.mark.parametrize("slot,name,files", HOSTILE, ids=["dotdot", "slash", "device", "dot"])
def test_hostile_names_stay_in_the_working_directory(run, fixtures, tmp_path, fmt, slot, name,
                                                     files):
    work = tmp_path / "deep" / "work"
    work.mkdir(parents=True)
    before = {p for p in tmp_path.rglob("*")}
    r = run("export", "-t", fmt, str(fixtures / "hostile.mcr"), slot, cwd=work)
    assert (r.status, r.err) == (0, f"Exported {name} (1 block(s)) to {files[fmt]}\n")
    assert files_in(work) == [files[fmt]]
    assert {p for p in tmp_path.rglob("*")} - before == {work / files[fmt]}


@pytest.mark.parametrize("fmt", ["mcs", "psv"])
def test_all_hostile_names_into_a_new_directory(run, fixtures, tmp_path, fmt):
    r = run("export", "--all", "-t", fmt, "fx/hostile.mcr", "out/sub")
    expected = [files[fmt] for _, _, files in HOSTILE]
    assert r.status == 0, r.err
    # DIR as typed, then the platform's separator and the file name.
    assert r.err == "".join(
        f"Exported {name} (1 block(s)) to out/sub{SEP}{files[fmt]}\n"
        for _, name, files in HOSTILE) + "Exported 4 save(s) from fx/hostile.mcr\n"
    # The deleted save is not among them.
    assert files_in(tmp_path / "out" / "sub") == sorted(expected)
    assert files_in(tmp_path / "out") == ["sub"]


def test_all_into_the_working_directory(run, card, tmp_path):
    r = run("export", "-a", "card.mcr")
    assert r.err == ("Exported BASLUS-00001SAVE0001 (1 block(s)) to BASLUS-00001SAVE0001.mcs\n"
                     "Exported BESLES-00002THREE002 (3 block(s)) to BESLES-00002THREE002.mcs\n"
                     "Exported 2 save(s) from card.mcr\n")
    assert r.status == 0
    assert files_in(tmp_path) == ["BASLUS-00001SAVE0001.mcs", "BESLES-00002THREE002.mcs",
                                  "card.mcr", "home"]
    assert (tmp_path / "BESLES-00002THREE002.mcs").read_bytes()[128:] == blocks_of(
        card.read_bytes(), 3)


def test_all_into_an_existing_directory(run, card, tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "other").write_bytes(b"kept")
    r = run("export", "--all", "-t", "raw", "card.mcr", "out")
    assert r.status == 0, r.err
    assert files_in(tmp_path / "out") == ["BASLUS-00001SAVE0001", "BESLES-00002THREE002",
                                          "other"]


@pytest.mark.parametrize("kind", EXISTING_KINDS)
def test_all_writes_nothing_when_one_name_exists(run, card, tmp_path, kind):
    (tmp_path / "out").mkdir()
    place_existing(tmp_path / "out" / "BESLES-00002THREE002.mcs", kind)
    r = run("export", "--all", "card.mcr", "out")
    assert (r.status, r.out, r.err) == (
        1, "", f"Error: output already exists: out{SEP}BESLES-00002THREE002.mcs\n")
    # The first save's file, which did not exist, was not written either.
    assert files_in(tmp_path / "out") == ["BESLES-00002THREE002.mcs"]
    check_existing_kept(tmp_path / "out" / "BESLES-00002THREE002.mcs", kind)
    assert leftovers(tmp_path / "out") == []


def test_all_refuses_two_saves_with_one_file_name(run, fixtures, tmp_path):
    r = run("export", "--all", "fx/clash.mcr", "out")
    assert (r.status, r.out, r.err) == (
        1, "", "Error: the saves in slots 1 and 2 would both be written to "
               f"out{SEP}BASLUS-00001a_b.mcs; nothing changed\n")
    assert not (tmp_path / "out").exists()


def test_all_refuses_names_that_differ_only_in_case(run, fixtures, tmp_path):
    """They are one file on Windows; refused everywhere, so that a card exports
    the same way on every system."""
    # Slots 1 and 2 deleted: the clash left is the one of slots 4 and 5.
    data = bytearray((fixtures / "clash.mcr").read_bytes())
    for slot in (0, 1):
        data[(slot + 1) * cards.FRAME] = 0xA1
        cards.fix_checksum(data, slot)
    (tmp_path / "clash.mcr").write_bytes(data)
    r = run("export", "--all", "-t", "psx", "clash.mcr")
    assert (r.status, r.err) == (
        1, "Error: the saves in slots 4 and 5 would both be written to BASLUS-00001ab.psx; "
           "nothing changed\n")
    assert files_in(tmp_path) == ["clash.mcr", "fx", "home"]


@pytest.mark.parametrize("upper,lower,clash", [
    ("A", "a", True), ("Y", "y", True), ("Z", "z", True),
    # The characters just outside the letters, 32 apart as the cases are.
    ("@", "`", False), ("[", "{", False),
])
def test_all_folds_the_case_of_every_letter_and_nothing_else(run, tmp_path, upper, lower, clash):
    card = cards.blank()
    cards.add_save(card, [0], ("BA", "SLUS-00001", f"K{upper}"))
    cards.add_save(card, [1], ("BA", "SLUS-00001", f"K{lower}"))
    (tmp_path / "case.mcr").write_bytes(card)
    r = run("export", "--all", "-t", "raw", "case.mcr", "out")
    if clash:
        assert (r.status, r.err) == (
            1, "Error: the saves in slots 1 and 2 would both be written to "
               f"out{SEP}BASLUS-00001K{lower}; nothing changed\n")
        assert not (tmp_path / "out").exists()
    else:
        assert r.status == 0, r.err
        assert files_in(tmp_path / "out") == sorted([f"BASLUS-00001K{upper}",
                                                     f"BASLUS-00001K{lower}"])


@pytest.mark.parametrize("kind", [
    "file", pytest.param("dangling-link", marks=posix_only("Wine shows a dangling POSIX link as no file"))])
def test_all_refuses_a_directory_that_is_not_one(run, card, tmp_path, kind):
    place_existing(tmp_path / "out", kind)
    r = run("export", "--all", "card.mcr", "out")
    assert (r.status, r.err) == (
        1, "Error: cannot export into out: it is not a directory; nothing changed\n")
    check_existing_kept(tmp_path / "out", kind)


def test_all_of_a_card_without_active_saves(run, tmp_path):
    card = cards.blank()
    cards.add_save(card, [2], GONE, deleted=True)
    (tmp_path / "gone.mcr").write_bytes(card)
    r = run("export", "--all", "gone.mcr", "out")
    assert (r.status, r.err) == (0, "Exported 0 save(s) from gone.mcr\n")
    assert not (tmp_path / "out").exists()


def test_all_writes_nothing_when_one_save_cannot_be_read(run, tmp_path):
    """A save whose chain never ends (here its second block, slot 3, links to
    itself) is found before the first write, so the good save in slot 1 is
    not written either."""
    card = cards.blank()
    cards.add_save(card, [0], ONE)
    cards.add_save(card, [1, 2], THREE)
    cards.set_frame(card, 2, 0x52, 2)
    (tmp_path / "cycle.mcr").write_bytes(card)
    r = run("export", "--all", "cycle.mcr", "out")
    assert (r.status, r.err) == (
        1, "warning: save BESLES-00002THREE002 has 16 block(s) in its chain but its size field "
           "says 16384; run check\n"
           "Error: the save in slot 2 has a chain that does not end within 15 blocks\n")
    assert not (tmp_path / "out").exists()


# ---- saves without a name ----

@pytest.fixture
def raw_save(run, card, tmp_path):
    """The three-block save of card.mcr as a raw save, three.raw: its blocks
    alone, no name."""
    assert run("export", "-t", "raw", "card.mcr", "4", "three.raw").status == 0
    return tmp_path / "three.raw"


NAMED = "BESLES-00002NAMED"


@pytest.mark.parametrize("fmt", ["mcs", "psx", "psv"])
def test_a_save_without_a_name_needs_one_for_a_format_that_carries_it(run, raw_save, tmp_path,
                                                                      fmt):
    before = files_in(tmp_path)
    r = run("export", "-t", fmt, "three.raw", "1")
    assert (r.status, r.out, r.err) == (
        1, "", "Error: the save in slot 1 has no name; give it one with --name NAME to export it "
               f"as {fmt}\n")
    assert files_in(tmp_path) == before


# format, the default file name of NAMED, where the file keeps the name
NAMED_FILES = [("mcs", f"{NAMED}.mcs", 10), ("psx", f"{NAMED}.psx", 0),
               ("psv", "BESLES-000024E414D4544.PSV", 0x64)]


@pytest.mark.parametrize("fmt,file_name,at", NAMED_FILES)
def test_name_gives_a_save_without_one_its_name(run, raw_save, tmp_path, fmt, file_name, at):
    r = run("export", "-t", fmt, "--name", NAMED, "three.raw", "1")
    assert (r.status, r.err) == (0, f"Exported {NAMED} (3 block(s)) to {file_name}\n")
    data = (tmp_path / file_name).read_bytes()
    assert data[at:at + 20] == NAMED.encode().ljust(20, b"\0")
    assert data[len(data) - 3 * cards.BLOCK:] == raw_save.read_bytes()
    r = run("check", file_name)
    assert (r.status, r.out) == (0, f"{file_name}: ok\n")
    # The named file reads back under that name.
    assert run("create", "empty.mcr").status == 0
    assert run("import", "empty.mcr", file_name, NAMED).status == 0


@pytest.mark.parametrize("args,message", [
    (["--name", "", "three.raw", "1"], "save name '' must be 1 to 20 printable ASCII characters, "
                                       "not only spaces"),
    (["--name", "  ", "three.raw", "1"], "save name '  ' must be 1 to 20 printable ASCII "
                                         "characters, not only spaces"),
    (["--name", "x" * 21, "three.raw", "1"], f"save name '{'x' * 21}' must be 1 to 20 printable "
                                             "ASCII characters, not only spaces"),
    (["--name", NAMED, "card.mcr", "4"], "--name names only a save without a name; the save in "
                                         "slot 4 has one"),
    (["-t", "raw", "--name", NAMED, "three.raw", "1"], "--name names a save in a file that carries "
                                                       "its name; a raw save carries none"),
    (["--all", "three.raw"], "the save in slot 1 has no name; give it one with --name NAME to "
                             "export it as mcs"),
], ids=["empty", "spaces", "long", "named", "raw", "all"])
def test_name_refusals(run, raw_save, tmp_path, args, message):
    before = files_in(tmp_path)
    r = run("export", *args)
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message}\n")
    assert files_in(tmp_path) == before


def test_name_is_not_taken_with_all(run, raw_save, tmp_path):
    r = run("export", "--all", "--name", NAMED, "three.raw")
    assert (r.status, r.out) == (2, "")
    assert r.err.startswith("--name names one save; it is not taken with --all\n")


def test_a_raw_save_exported_raw_needs_no_name(run, raw_save, tmp_path):
    r = run("export", "-t", "raw", "three.raw", "1", "again.raw")
    assert (r.status, r.err) == (0, "Exported  (3 block(s)) to again.raw\n")
    assert (tmp_path / "again.raw").read_bytes() == raw_save.read_bytes()


# ---- a DexDrive file cut after its last block in use ----

def test_a_save_whose_blocks_the_file_lacks_is_refused(run, card, tmp_path):
    """card.mcr cut after 5 blocks holds slots 1..4: the save 4 -> 2 -> 7
    lacks its last block; the one-block save in slot 1 is whole."""
    assert run("convert", "-t", "gme", "card.mcr", "card.gme").status == 0
    whole = (tmp_path / "card.gme").read_bytes()
    (tmp_path / "cut.gme").write_bytes(whole[:3904 + 5 * cards.BLOCK])
    warning = "warning: cut.gme holds 5 of 16 blocks; the rest read as free\n"
    before = files_in(tmp_path)
    r = run("export", "cut.gme", "4")
    assert (r.status, r.out, r.err) == (
        1, "", warning + "Error: cannot export the save in slot 4: the file lacks the save's "
                         "block in slot 7 (it holds 5 of 16 blocks)\n")
    r = run("export", "--all", "cut.gme", "out")
    assert r.status == 1 and r.err.endswith(
        "Error: cannot export the save in slot 4: the file lacks the save's block in slot 7 (it "
        "holds 5 of 16 blocks)\n")
    assert files_in(tmp_path) == before
    r = run("export", "cut.gme", "1")
    assert (r.status, r.err) == (
        0, warning + "Exported BASLUS-00001SAVE0001 (1 block(s)) to BASLUS-00001SAVE0001.mcs\n")
    assert (tmp_path / "BASLUS-00001SAVE0001.mcs").read_bytes()[128:] == blocks_of(
        card.read_bytes(), 0)


# ---- the largest save ----

@pytest.mark.parametrize("fmt", ["mcs", "raw", "psx", "psv"])
def test_a_fifteen_block_save_in_every_format(run, tmp_path, fmt):
    """One save over the whole card, in chain order 15, 1, 2, ..., 14:
    exported, listed and imported back, the same 15 blocks."""
    chain = [14, *range(14)]
    source = cards.blank()
    cards.add_save(source, chain, ("BA", "SLUS-00015", "FIFTEEN"), title=b"Fifteen")
    (tmp_path / "full.mcr").write_bytes(source)
    r = run("export", "-t", fmt, "full.mcr", "15", "save.file")
    assert (r.status, r.err) == (0, "Exported BASLUS-00015FIFTEEN (15 block(s)) to save.file\n")
    r = run("list", "save.file")
    assert r.status == 0 and "│     15 │ 120.0 KiB │ active │" in r.out, r.out
    assert run("create", "empty.mcr").status == 0
    r = run("import", "empty.mcr", "save.file", "BASLUS-00015FIFTEEN")
    assert r.status == 0, r.err
    got = (tmp_path / "empty.mcr").read_bytes()
    assert chain_of(got, 0) == list(range(15))
    assert blocks_of(got, 0) == blocks_of(source, 14)


def short_chain_card():
    """card_with_saves with the three-block save's second block (slot 2)
    ending its chain: the chain reads 2 blocks, the size field says 3, and
    slot 7 is a last block no save reaches."""
    card = bytearray(card_with_saves())
    cards.set_frame(card, 1, 0x52)
    return bytes(card)


ORPHAN_WARNING = "warning: slot 7: orphaned link treated as free\n"
SIZE_WARNING = ("warning: save BESLES-00002THREE002 has 2 block(s) in its chain but its size "
                "field says 24576; run check\n")


def test_a_chain_that_disagrees_with_its_size_field_is_refused_without_force(run, tmp_path):
    (tmp_path / "short.mcr").write_bytes(short_chain_card())
    for args in [("export", "short.mcr", "4"), ("export", "--all", "short.mcr", "out")]:
        r = run(*args)
        assert (r.status, r.out) == (1, ""), args
        assert r.err == (ORPHAN_WARNING + SIZE_WARNING
                         + "Error: refusing to export BESLES-00002THREE002: its chain disagrees "
                         "with its size field; run check, or use --force to export the chain as "
                         "read; nothing written\n"), args
        assert files_in(tmp_path) == ["home", "short.mcr"]

    # Another save of the card is exported, after the card's warnings.
    r = run("export", "short.mcr", "1")
    assert (r.status, r.err) == (
        0, ORPHAN_WARNING + SIZE_WARNING
        + "Exported BASLUS-00001SAVE0001 (1 block(s)) to BASLUS-00001SAVE0001.mcs\n")


def test_force_exports_the_chain_as_read_and_says_so(run, tmp_path):
    card = short_chain_card()
    (tmp_path / "short.mcr").write_bytes(card)
    r = run("export", "--force", "short.mcr", "4", "short.mcs")
    assert (r.status, r.out) == (0, "")
    assert r.err == (ORPHAN_WARNING + SIZE_WARNING
                     + "Exported BESLES-00002THREE002 (2 block(s), the chain as read; its size "
                     "field says 24576) to short.mcs\n")
    written = (tmp_path / "short.mcs").read_bytes()
    assert written[cards.FRAME:] == blocks_of(card, 3)
    assert len(written) == cards.FRAME + 2 * cards.BLOCK

    r = run("export", "--all", "--force", "short.mcr", "out")
    assert (r.status, r.out) == (0, "")
    assert r.err == (ORPHAN_WARNING + SIZE_WARNING
                     + f"Exported BASLUS-00001SAVE0001 (1 block(s)) to out{SEP}BASLUS-00001SAVE0001.mcs\n"
                     "Exported BESLES-00002THREE002 (2 block(s), the chain as read; its size "
                     f"field says 24576) to out{SEP}BESLES-00002THREE002.mcs\n"
                     "Exported 2 save(s) from short.mcr\n")
    assert (tmp_path / "out" / "BESLES-00002THREE002.mcs").read_bytes() == written


@pytest.mark.parametrize("args,warned", [
    (["show", "short.mcr", "4"], True),
    (["icon", "short.mcr", "4", "icon.png"], True),
    (["list", "short.mcr"], False),
])
def test_show_and_icon_warn_of_the_chain_and_the_table_stays(run, tmp_path, args, warned):
    (tmp_path / "short.mcr").write_bytes(short_chain_card())
    r = run(*args)
    assert r.status == 0
    orphan = ORPHAN_WARNING.replace("warning: ", "warning: short.mcr: ") if args[0] == "list" \
        else ORPHAN_WARNING
    assert r.err.startswith(orphan + (SIZE_WARNING if warned else ""))
    assert (SIZE_WARNING in r.err) == warned


def test_list_json_warns_of_the_chain(run, tmp_path):
    (tmp_path / "short.mcr").write_bytes(short_chain_card())
    r = run("list", "--json", "short.mcr")
    assert (r.status, r.err) == (0, "")
    assert json.loads(r.out)["warnings"] == [ORPHAN_WARNING[9:-1], SIZE_WARNING[9:-1]]

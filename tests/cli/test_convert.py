"""convert, driven from outside: exact streams and statuses, the output byte
for byte the card inside the DexDrive file, and nothing written on refusal."""

import os
import re

import pytest

import cards
from conftest import (EXISTING_KINDS, OS_TEXT, SEP, check_existing_kept, is_temporary,
                      native_path, place_output)

NAME = ("BA", "SLUS-00001", "SAVE0001")
GONE = ("BE", "SLES-00002", "GONE0002")


def card_with_saves():
    card = cards.blank()
    cards.add_save(card, [0, 1], NAME, title=b"Quest")
    cards.add_save(card, [5], GONE, deleted=True, fill=0x71)
    return card


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if is_temporary(p.name))


@pytest.fixture
def gme_file(tmp_path):
    path = tmp_path / "in.gme"
    path.write_bytes(cards.gme(card_with_saves()))
    return path


def test_convert_writes_the_raw_card_unchanged(run, gme_file, tmp_path):
    r = run("convert", "in.gme", "out.srm")
    assert (r.status, r.out) == (0, "")
    # the deleted save still counts
    assert r.err == "Converted in.gme (2 save(s)) to out.srm\n"
    assert (tmp_path / "out.srm").read_bytes() == gme_file.read_bytes()[3904:]
    assert leftovers(tmp_path) == []


def test_zeroed_header_converts_with_a_warning(run, tmp_path):
    data = cards.gme(card_with_saves(), magic=False)
    (tmp_path / "in.gme").write_bytes(data)
    (tmp_path / "sub").mkdir()
    r = run("convert", "in.gme", "sub/out.mcd")
    assert (r.status, r.out) == (0, "")
    assert r.err == (
        "warning: missing DexDrive header magic (headerless or zeroed header); "
        "treating bytes 3904.. as the raw card\n"
        "Converted in.gme (2 save(s)) to sub/out.mcd\n")
    assert (tmp_path / "sub" / "out.mcd").read_bytes() == data[3904:]
    assert leftovers(tmp_path) == [] and leftovers(tmp_path / "sub") == []


def test_damaged_card_is_reported_but_written_as_it_is(run, tmp_path):
    card = card_with_saves()
    card[3 * 128 + 127] ^= 0xFF  # slot 3's checksum
    data = cards.gme(card)
    (tmp_path / "in.gme").write_bytes(data)
    r = run("convert", "in.gme", "out.srm")
    assert r.status == 0
    assert r.err == ("warning: slot 3: directory checksum mismatch\n"
                     "Converted in.gme (2 save(s)) to out.srm\n")
    assert (tmp_path / "out.srm").read_bytes() == data[3904:]


def test_blank_card_reports_no_saves(run, tmp_path):
    (tmp_path / "blank.gme").write_bytes(cards.gme(cards.blank()))
    r = run("convert", "blank.gme", "blank.srm")
    assert (r.status, r.err) == (0, "Converted blank.gme (0 save(s)) to blank.srm\n")


@pytest.mark.parametrize("content, message", [
    (bytes(cards.blank()),
     "input 'in.gme' is already a raw memory-card image (131072 bytes); "
     "copy or rename it instead of converting"),
    (cards.gme(cards.blank())[:-1],
     "not a DexDrive .gme file: expected 134976 bytes, found 134975"),
    (cards.gme(cards.blank()) + b"\0",
     "not a DexDrive .gme file: expected 134976 bytes, found 134977"),
    (bytes(131072), "not a DexDrive .gme file: expected 134976 bytes, found 131072"),
    (b"", "not a DexDrive .gme file: expected 134976 bytes, found 0"),
    (bytes(3904) + b"mc" + bytes(131070),
     "not a DexDrive .gme file: missing MC signature at raw offset"),
], ids=["raw", "short", "long", "raw-size-no-mc", "empty", "no-mc"])
def test_input_refusals_write_nothing(run, tmp_path, content, message):
    (tmp_path / "in.gme").write_bytes(content)
    r = run("convert", "in.gme", "out.srm")
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message}\n")
    assert not os.path.lexists(tmp_path / "out.srm")
    assert leftovers(tmp_path) == []


def test_missing_input(run, tmp_path):
    r = run("convert", "nope.gme", "out.srm")
    assert (r.status, r.err) == (
        1, f"Error: reading nope.gme\n\nCaused by:\n    {OS_TEXT['not found']}\n")
    assert not os.path.lexists(tmp_path / "out.srm")


@pytest.mark.parametrize("kind", [*EXISTING_KINDS, "itself"])
def test_existing_output_is_refused(run, gme_file, tmp_path, kind):
    out = place_output(tmp_path / "out.srm", kind, gme_file)
    before = gme_file.read_bytes()
    r = run("convert", "in.gme", out.name)
    assert (r.status, r.out, r.err) == (1, "", f"Error: output already exists: {out.name}\n")
    assert gme_file.read_bytes() == before
    check_existing_kept(out, kind)
    assert leftovers(tmp_path) == []


def test_missing_output_directory(run, gme_file, tmp_path):
    r = run("convert", "in.gme", "nodir/out.srm")
    assert (r.status, r.out) == (1, "")
    # The quoted path doubles its backslashes. It names the temporary file,
    # or the directory where the file was to be made without a name.
    where = (native_path(os.path.realpath(tmp_path)) + SEP + "nodir").replace("\\", "\\\\")
    named = re.escape(SEP.replace("\\", "\\\\")) + r"\.quorvix-tmp-[A-Za-z0-9]{6}"
    missing = OS_TEXT["path not found"]
    assert re.fullmatch(
        "Error: creating temporary output file\n\nCaused by:\n"
        f"    0: {re.escape(missing)} at path \"{re.escape(where)}({named})?\"\n"
        f"    1: {re.escape(missing)}\n", r.err), r.err
    assert not (tmp_path / "nodir").exists()
    assert leftovers(tmp_path) == []


# Every container convert writes: its length and the header in front of the
# raw card. An MCX is encrypted whole; its card is checked by reading it back.
CONTAINERS = {
    "raw": (131072, 0),
    "gme": (134976, 3904),
    "vgs": (131136, 64),
    "vmp": (131200, 128),
    "mcx": (131232, None),
}


@pytest.fixture
def containers(run, tmp_path):
    """The blank card create writes in each container (create pins those to
    the published check values), by format."""
    out = {}
    for fmt in CONTAINERS:
        created = run("create", "-t", fmt, f"blank.{fmt}")
        assert created.status == 0, created.err
        out[fmt] = (tmp_path / f"blank.{fmt}").read_bytes()
    return out


@pytest.mark.parametrize("source", CONTAINERS)
@pytest.mark.parametrize("target", CONTAINERS)
def test_every_container_to_every_container(run, tmp_path, containers, source, target):
    """card -> format -> card: the card in any container converts to any
    other, the same one included, to exactly the file that container holds
    the card in; raw to raw is refused."""
    r = run("convert", "--to", target, f"blank.{source}", "out.card")
    if source == target == "raw":
        assert (r.status, r.err) == (
            1, "Error: input 'blank.raw' is already a raw memory-card image (131072 bytes); "
               "copy or rename it instead of converting\n")
        assert not (tmp_path / "out.card").exists()
        return
    assert (r.status, r.out, r.err) == (0, "", f"Converted blank.{source} (0 save(s)) to out.card\n")
    assert (tmp_path / "out.card").read_bytes() == containers[target]


@pytest.mark.parametrize("fmt", ["gme", "vgs", "vmp", "mcx"])
def test_a_card_with_saves_goes_there_and_back_unchanged(run, gme_file, tmp_path, fmt):
    raw = gme_file.read_bytes()[3904:]
    r = run("convert", "-t", fmt, "in.gme", "card.out")
    assert (r.status, r.err) == (0, "Converted in.gme (2 save(s)) to card.out\n")
    data = (tmp_path / "card.out").read_bytes()
    length, header = CONTAINERS[fmt]
    assert len(data) == length
    if header is not None:
        assert data[header:] == raw
    r = run("convert", "card.out", "back.srm")
    assert (r.status, r.err) == (0, "Converted card.out (2 save(s)) to back.srm\n")
    assert (tmp_path / "back.srm").read_bytes() == raw
    # The same card in the same container again: the same file.
    assert run("convert", "-t", fmt, "card.out", "again.out").status == 0
    assert (tmp_path / "again.out").read_bytes() == data
    assert leftovers(tmp_path) == []


def test_the_psx_card_container_is_read(run, tmp_path):
    raw = bytes(card_with_saves())
    (tmp_path / "card.psx").write_bytes(b"PSV" + bytes(253) + raw)
    r = run("convert", "card.psx", "card.srm")
    assert (r.status, r.err) == (0, "Converted card.psx (2 save(s)) to card.srm\n")
    assert (tmp_path / "card.srm").read_bytes() == raw


def test_same_container_rewrites_a_zeroed_dexdrive_header(run, tmp_path, containers):
    (tmp_path / "zeroed.gme").write_bytes(bytes(3904) + containers["raw"])
    r = run("convert", "-t", "gme", "zeroed.gme", "fixed.gme")
    assert (r.status, r.err) == (
        0, "warning: missing DexDrive header magic (headerless or zeroed header); "
           "treating bytes 3904.. as the raw card\n"
           "Converted zeroed.gme (0 save(s)) to fixed.gme\n")
    assert (tmp_path / "fixed.gme").read_bytes() == containers["gme"]


def test_same_container_re_signs_a_vmp(run, tmp_path, containers):
    damaged = bytearray(containers["vmp"])
    damaged[0x20:0x34] = bytes(20)
    (tmp_path / "damaged.vmp").write_bytes(damaged)
    r = run("convert", "--to", "vmp", "damaged.vmp", "signed.vmp")
    assert (r.status, r.err) == (
        0, "warning: VMP signature does not match; a PSP or PS Vita will refuse this card\n"
           "Converted damaged.vmp (0 save(s)) to signed.vmp\n")
    assert (tmp_path / "signed.vmp").read_bytes() == containers["vmp"]
    r = run("list", "signed.vmp")
    assert (r.status, r.err) == (0, "")


@pytest.mark.parametrize("to", [[], ["-t", "gme"]])
def test_a_single_save_is_refused(run, tmp_path, to):
    card = card_with_saves()
    mcs = bytes(card[128:256]) + bytes(card[8192:3 * 8192])  # the save of slots 1-2
    (tmp_path / "save.mcs").write_bytes(mcs)
    r = run("convert", *to, "save.mcs", "out.gme")
    assert (r.status, r.out, r.err) == (
        1, "", "Error: input 'save.mcs' is a single save (MCS), not a memory card; use export to "
               "write it in another save format, or import to put it on a card\n")
    assert not os.path.lexists(tmp_path / "out.gme")


@pytest.mark.parametrize("content, message", [
    (b"", "not a DexDrive .gme file: expected 134976 bytes, found 0"),
    (bytes(3904) + b"mc" + bytes(131070),
     "not a DexDrive .gme file: missing MC signature at raw offset"),
], ids=["empty", "no-mc"])
def test_unreadable_input_keeps_its_refusal_with_a_format(run, tmp_path, content, message):
    (tmp_path / "in.bin").write_bytes(content)
    r = run("convert", "-t", "vmp", "in.bin", "out.vmp")
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message}\n")
    assert not os.path.lexists(tmp_path / "out.vmp")


def test_existing_output_is_refused_in_any_container(run, gme_file, tmp_path):
    (tmp_path / "out.mcx").write_bytes(b"precious")
    r = run("convert", "-t", "mcx", "in.gme", "out.mcx")
    assert (r.status, r.err) == (1, "Error: output already exists: out.mcx\n")
    assert (tmp_path / "out.mcx").read_bytes() == b"precious"
    assert leftovers(tmp_path) == []

"""convert, driven from outside: exact streams and statuses, the output byte
for byte the card inside the DexDrive file, and nothing written on refusal."""

import os
import re

import pytest

import cards
from conftest import (EXISTING_KINDS, OS_TEXT, SEP, check_existing_kept, native_path,
                      place_existing)

NAME = ("BA", "SLUS-00001", "SAVE0001")
GONE = ("BE", "SLES-00002", "GONE0002")


def card_with_saves():
    card = cards.blank()
    cards.add_save(card, [0, 1], NAME, title=b"Quest")
    cards.add_save(card, [5], GONE, deleted=True, fill=0x71)
    return card


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if p.name.startswith(".tmp"))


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


@pytest.mark.parametrize("kind", [*EXISTING_KINDS, "input-itself"])
def test_existing_output_is_refused(run, gme_file, tmp_path, kind):
    out = tmp_path / "out.srm"
    if kind == "input-itself":
        out = gme_file
    else:
        place_existing(out, kind)
    before = gme_file.read_bytes()
    r = run("convert", "in.gme", out.name)
    assert (r.status, r.out, r.err) == (1, "", f"Error: output already exists: {out.name}\n")
    assert gme_file.read_bytes() == before
    if kind != "input-itself":
        check_existing_kept(out, kind)
    assert leftovers(tmp_path) == []


def test_missing_output_directory(run, gme_file, tmp_path):
    r = run("convert", "in.gme", "nodir/out.srm")
    assert (r.status, r.out) == (1, "")
    # The quoted path doubles its backslashes.
    where = (native_path(os.path.realpath(tmp_path)) + SEP + "nodir" + SEP).replace("\\", "\\\\")
    missing = OS_TEXT["path not found"]
    assert re.fullmatch(
        "Error: creating temporary output file\n\nCaused by:\n"
        f"    0: {re.escape(missing)} at path \"{re.escape(where)}\\.tmp[A-Za-z0-9]{{6}}\"\n"
        f"    1: {re.escape(missing)}\n", r.err), r.err
    assert not (tmp_path / "nodir").exists()
    assert leftovers(tmp_path) == []

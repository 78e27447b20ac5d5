"""create, driven from outside: each container byte-checked against the
published check values or its header, the blank cards readable by list, and
nothing replaced or left behind."""

import hashlib

import pytest

from conftest import EXISTING_KINDS, check_existing_kept, is_temporary, place_existing

BLANK_SHA256 = "ac0dbcb89e54bcddf7c698fb6fe52cb0ca71977dba2d28e521d6ed556c7a11b5"

# format, file length, the file's SHA-256 where a check value exists, header start
FORMATS = [
    ("raw", 131072, BLANK_SHA256, b"MC"),
    ("gme", 134976, None, b"123-456-STD\0" + bytes(4) + bytes.fromhex("0000010001")
     + b"M" + b"\xa0" * 15 + b"\0" + b"\xff" * 15 + bytes(11)),
    ("vgs", 131136, None,
     bytes.fromhex("5667734d01000000010000000100000000020000") + bytes(44)),
    ("vmp", 131200, "66067e52523505ce935f68d48198c34e8b69c9f1c1b0d964bf2dae02df352045",
     bytes.fromhex("00504d5680000000")),
    ("mcx", 131232, "8cdd05a87b47410535418e236c9f88f12f5fe5e9d1dce7dcb703ca43b5aa25d9",
     bytes.fromhex("13045303e6f20923dad96fb03a280a30")),
]

HEADER_SIZE = {"raw": 0, "gme": 3904, "vgs": 64, "vmp": 128}


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if is_temporary(p.name))


@pytest.mark.parametrize("fmt,length,digest,header", FORMATS)
@pytest.mark.parametrize("option", ["-t", "--to"])
def test_each_format_writes_the_blank_card(run, tmp_path, fmt, length, digest, header, option):
    r = run("create", option, fmt, "new.card")
    assert (r.status, r.out, r.err) == (0, "", f"Created blank card new.card ({fmt})\n")
    data = (tmp_path / "new.card").read_bytes()
    assert len(data) == length
    assert data.startswith(header)
    if digest:
        assert hashlib.sha256(data).hexdigest() == digest
    if fmt in HEADER_SIZE:
        card = data[HEADER_SIZE[fmt]:]
        assert hashlib.sha256(card).hexdigest() == BLANK_SHA256
    assert leftovers(tmp_path) == []


def test_raw_is_the_default(run, tmp_path):
    r = run("create", "sub.mcr")
    assert (r.status, r.err) == (0, "Created blank card sub.mcr (raw)\n")
    assert hashlib.sha256((tmp_path / "sub.mcr").read_bytes()).hexdigest() == BLANK_SHA256


@pytest.mark.parametrize("fmt,name", [("raw", "blank.mcr"), ("gme", "blank.gme")])
def test_list_reads_the_blank_card(run, fmt, name):
    assert run("create", "-t", fmt, name).status == 0
    r = run("list", name)
    assert (r.status, r.err) == (0, "")
    assert r.out.endswith("Free slots: 15 of 15\n")
    assert "warning" not in r.out


@pytest.mark.parametrize("kind", EXISTING_KINDS)
def test_existing_card_is_refused(run, tmp_path, kind):
    out = tmp_path / "card.mcr"
    place_existing(out, kind)
    r = run("create", "-t", "vmp", "card.mcr")
    assert (r.status, r.out, r.err) == (1, "", "Error: output already exists: card.mcr\n")
    check_existing_kept(out, kind)
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("fmt", ["psv", "raws", "", "mcs"])
def test_unknown_format_is_a_usage_error(run, tmp_path, fmt):
    r = run("create", "--to", fmt, "card.mcr")
    assert (r.status, r.out) == (2, "")
    assert "--to" in r.err
    assert not (tmp_path / "card.mcr").exists() and leftovers(tmp_path) == []

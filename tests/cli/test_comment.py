"""DexDrive comments: list --json and show show a save's comment, and
`comment` prints or sets it, changing the comment's 256 bytes alone; every
refusal leaves the file as it was."""

import json

import pytest

import cards

ONE = ("BA", "SLUS-00001", "ONE00001")
TWO = ("BE", "SLES-00002", "TWO00001")
ONE_NAME = cards.save_name(ONE)
TWO_NAME = cards.save_name(TWO)
COMMENTS = 64  # the header's comment of 0-based slot i is 256 bytes at 64 + 256 i


def field(slot):
    return slice(COMMENTS + 256 * slot, COMMENTS + 256 * (slot + 1))


def dexdrive(tmp_path, comments=(), name="card.gme"):
    """A DexDrive file with ONE in slot 1 and TWO in slots 2 and 3, and the
    comments given as (0-based slot, bytes)."""
    raw = cards.blank()
    cards.add_save(raw, [0], ONE, fill=0x10)
    cards.add_save(raw, [1, 2], TWO, fill=0x20)
    data = bytearray(cards.gme(raw))
    for slot, text in comments:
        data[field(slot)] = text.ljust(256, b"\0")
    path = tmp_path / name
    path.write_bytes(bytes(data))
    return path


# The comment as stored, and as list --json, show --json and `comment` give it.
SHOWN = [
    (b"Boss beaten", "Boss beaten"),
    (b"\x83\x51\x81\x5b\x83\x80 \xb1", "ゲーム ｱ"),  # Shift_JIS, full and half width
    (b"ok\x81\xff!", "ok\ufffd\ufffd!"),  # not Shift_JIS, not UTF-8: one U+FFFD per bad byte
    (b"two\0words", "two"),  # the first NUL ends it
]


@pytest.mark.parametrize("stored,shown", SHOWN)
def test_the_comment_shows_in_list_show_and_comment(run, tmp_path, stored, shown):
    dexdrive(tmp_path, [(0, stored)])
    r = run("list", "--json", "card.gme")
    assert r.status == 0, r.err
    saves = json.loads(r.out)["saves"]
    assert [s["comment"] for s in saves] == [shown, None]
    assert list(saves[0])[-1] == "comment"  # the new field comes last

    r = run("show", "--json", "card.gme", "1")
    assert json.loads(r.out)["comment"] == shown
    r = run("show", "card.gme", "1")
    assert r.out.splitlines()[-1] == f"Comment:      {shown}"
    r = run("comment", "card.gme", ONE_NAME)
    assert (r.status, r.out) == (0, shown + "\n")


def test_controls_in_a_comment_are_shown_as_pictures(run, tmp_path):
    dexdrive(tmp_path, [(0, b"A\x1b[2JB")])
    assert run("show", "card.gme", "1").out.splitlines()[-1] == "Comment:      A\u241b[2JB"
    assert run("comment", "card.gme", "1").out == "A\u241b[2JB\n"
    assert json.loads(run("show", "--json", "card.gme", "1").out)["comment"] == "A\x1b[2JB"


def test_no_comment_line_without_a_comment(run, tmp_path):
    dexdrive(tmp_path)
    r = run("show", "card.gme", "2")
    assert r.status == 0
    assert not [line for line in r.out.splitlines() if line.startswith("Comment")]
    r = run("comment", "card.gme", "2")
    assert (r.status, r.out, r.err) == (0, "", f"{TWO_NAME} has no comment\n")


def test_other_card_files_have_no_comment(run, tmp_path):
    path = dexdrive(tmp_path, [(0, b"kept")])
    r = run("convert", "-t", "vmp", "card.gme", "card.vmp")
    assert r.status == 0, r.err
    saves = json.loads(run("list", "--json", "card.vmp").out)["saves"]
    assert [s["comment"] for s in saves] == [None, None]
    assert path.exists()


# TEXT, the comment bytes the field then holds.
SET = [
    ("New comment", b"New comment"),
    ("x" * 255, b"x" * 255),
    (" ~!", b" ~!"),
    ("", b""),
]


@pytest.mark.parametrize("text,stored", SET)
def test_set_changes_the_comment_bytes_alone(run, tmp_path, text, stored):
    path = dexdrive(tmp_path, [(0, b"old one"), (1, b"the other")])
    before = path.read_bytes()
    r = run("comment", "card.gme", "2", text)
    assert r.status == 0, r.err
    verb = "Set" if text else "Cleared"
    assert r.err == f"{verb} the comment of {TWO_NAME} in card.gme\n"
    after = path.read_bytes()
    assert after[field(1)] == stored.ljust(256, b"\0")
    assert after[:field(1).start] == before[:field(1).start]
    assert after[field(1).stop:] == before[field(1).stop:]
    assert run("comment", "card.gme", TWO_NAME).out == (text + "\n" if text else "")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["card.gme", "home"]


def raw_card(tmp_path):
    raw = cards.blank()
    cards.add_save(raw, [0], ONE)
    (tmp_path / "card.srm").write_bytes(bytes(raw))
    return "card.srm"




# Arguments, and the message each refusal ends with.
REFUSED = [
    (["card.gme", "1", "x" * 256], "a comment is at most 255 bytes, not 256"),
    (["card.gme", "1", "caf\u00e9"],
     "a comment must be printable ASCII (no control or non-ASCII characters)"),
    (["card.gme", "1", "tab\there"],
     "a comment must be printable ASCII (no control or non-ASCII characters)"),
    (["card.gme", "4", "x"], "no save starts at slot 4"),
    (["card.gme", "16", "x"], "no save at slot '16': slots run 1..=15"),
    (["card.gme", "NOSUCHSAVE", "x"], "save 'NOSUCHSAVE' not found on card"),
    (["card.gme", "NOSUCHSAVE"], "save 'NOSUCHSAVE' not found on card"),
    (["card.srm", "1", "x"],
     "'card.srm' is not a DexDrive .gme file; only DexDrive files carry comments"),
    (["card.srm", "1"],
     "'card.srm' is not a DexDrive .gme file; only DexDrive files carry comments"),
]


@pytest.mark.parametrize("args,message", REFUSED)
def test_refusals_leave_the_file_untouched(run, tmp_path, args, message):
    gme = dexdrive(tmp_path, [(0, b"old one")])
    raw_card(tmp_path)
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir() if p.is_file()}
    r = run("comment", *args)
    assert r.status == 1
    assert r.err.rstrip("\n").endswith(message), r.err
    assert r.out == ""
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir() if p.is_file()} == before
    assert gme.exists()


def test_a_dexdrive_file_cut_short_is_read_but_not_written(run, tmp_path):
    path = dexdrive(tmp_path, [(0, b"short")])
    path.write_bytes(path.read_bytes()[:3904 + 4 * 8192])
    before = path.read_bytes()
    assert run("comment", "card.gme", "1").out == "short\n"
    r = run("comment", "card.gme", "1", "new")
    assert r.status == 1
    assert "comment writes only whole card files" in r.err
    assert path.read_bytes() == before


def one_save_dexdrive(tmp_path, comment):
    raw = cards.blank()
    cards.add_save(raw, [0], ("BI", "SLPS-00003", "ALONE001"), fill=0x40)
    data = bytearray(cards.gme(raw))
    data[field(0)] = comment.ljust(256, b"\0")
    (tmp_path / "alone.gme").write_bytes(bytes(data))


# The source and the save chosen in it (by slot, by name, the one save), the
# slot the save lands in on the card (slots 1..3 are taken), and the comment
# it arrives with.
CARRIED = [
    (["src.gme", "2"], b"second"),
    (["src.gme", TWO_NAME], b"second"),
    (["src.gme", "1", "--as", "BASLUS-00009NEWNAME1"], b"first"),
    (["alone.gme"], b"\x83\x51 alone"),
]


@pytest.mark.parametrize("source,carried", CARRIED)
def test_a_save_from_a_dexdrive_file_keeps_its_comment(run, tmp_path, source, carried):
    dexdrive(tmp_path, [(0, b"first"), (1, b"second")], name="src.gme")
    one_save_dexdrive(tmp_path, b"\x83\x51 alone")
    raw = cards.blank()
    cards.add_save(raw, [0, 1, 2], ("BA", "SLUS-00004", "BIG00001"))
    path = tmp_path / "card.gme"
    path.write_bytes(cards.gme(raw))
    r = run("import", "card.gme", *source)
    assert r.status == 0, r.err
    data = path.read_bytes()
    assert data[field(3)] == carried.ljust(256, b"\0")
    assert [data[field(slot)] for slot in range(15) if slot != 3] == [bytes(256)] * 14


def test_a_save_from_another_file_arrives_without_a_comment(run, tmp_path):
    dexdrive(tmp_path, [(0, b"first")], name="src.gme")
    assert run("convert", "-t", "vmp", "src.gme", "src.vmp").status == 0
    path = dexdrive(tmp_path, [(1, b"stays")])
    assert run("delete", "card.gme", "1").status == 0
    r = run("import", "card.gme", "src.vmp", "1")
    assert r.status == 0, r.err
    data = path.read_bytes()
    assert data[field(0)] == bytes(256) and data[field(1)] == b"stays".ljust(256, b"\0")

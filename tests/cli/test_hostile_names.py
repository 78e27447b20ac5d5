"""Names that would drive the terminal: a card file named with an escape
sequence (one that writes the clipboard), a save name typed with one, a
bidirectional override in a name. Every message that shows such a text, on
either stream, shows control pictures and U+FFFD instead of the raw
characters, whatever the message (headings, warnings, errors, pickers,
questions, result lines)."""

import re

import pytest

import cards
from conftest import SEP, WINDOWS, posix_only
from emulator_env import configure, converse, card_with

# OSC 52 would set the clipboard; shown, it is harmless text.
STEM = "x\x1b]52;c;aGk=\x07"
SHOWN = "x\u241b]52;c;aGk=\u2407"
BIDI = "r\u202eevil\u2066"
BIDI_SHOWN = "r\ufffdevil\ufffd"
TYPED = "\x1b[2J\x9b"  # clears the screen; C1 CSI
TYPED_SHOWN = "\u241b[2J\ufffd"

# What must never reach either stream from outside text: C0 controls but the
# line feed, DEL, C1 controls, the bidirectional controls.
UNSAFE = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]")

names_on_disk = posix_only("control characters are not allowed in Windows file names")


def assert_safe(text, *shown):
    assert not UNSAFE.search(text), repr(text)
    for s in shown:
        assert s in text, (s, text)


def save_card():
    card = cards.blank()
    cards.add_save(card, [0], ("BA", "SLUS-00001", "SAVE0001"), title=b"Quest")
    return bytes(card)


@pytest.fixture
def files(tmp_path):
    """The same valid card under a plain and a hostile name, and one of each
    other kind a message names."""
    (tmp_path / "plain.srm").write_bytes(save_card())
    if not WINDOWS:
        (tmp_path / f"{STEM}.srm").write_bytes(save_card())
        (tmp_path / f"{STEM}.gme").write_bytes(cards.gme(save_card(), magic=False))
        (tmp_path / f"{STEM}.bin").write_bytes(b"not a card")
        (tmp_path / f"{BIDI}.srm").write_bytes(save_card())
    return tmp_path


S = STEM
CASES = [
    # (arguments, texts the output must show)
    pytest.param(["list", "plain.srm", f"{S}.srm"], [f"== {SHOWN}.srm =="], marks=names_on_disk),
    pytest.param(["list", f"{S}.gme"], [f"warning: {SHOWN}.gme: missing DexDrive header magic"],
                 marks=names_on_disk),
    pytest.param(["list", f"{S}.missing"], [f"Error: reading {SHOWN}.missing"], marks=names_on_disk),
    pytest.param(["list", f"{S}.bin"], [f"'{SHOWN}.bin'"], marks=names_on_disk),
    pytest.param(["list", f"{BIDI}.srm", "plain.srm"], [f"== {BIDI_SHOWN}.srm =="],
                 marks=names_on_disk),
    pytest.param(["convert", f"{S}.gme", "out.srm"], [f"Converted {SHOWN}.gme"], marks=names_on_disk),
    pytest.param(["import", f"{S}.bin", "plain.srm", "X"], [f"refusing to modify '{SHOWN}.bin'"],
                 marks=names_on_disk),
    pytest.param(["import", "plain.srm", f"{S}.srm", "X"], [f"warning: source '{SHOWN}.srm'"],
                 marks=names_on_disk),
    pytest.param(["import", "plain.srm", f"{S}.bin", "X"], [f"in '{SHOWN}.bin'"], marks=names_on_disk),
    pytest.param(["delete", f"{S}.missing", "1"], [f"Error: reading {SHOWN}.missing"],
                 marks=names_on_disk),
    (["import", "plain.srm", "plain.srm", TYPED], [f"save '{TYPED_SHOWN}' not found in source card"]),
    (["delete", "plain.srm", TYPED], [f"save '{TYPED_SHOWN}' not found on card"]),
    pytest.param(["rename", f"{S}.srm", "1", "BASLUS-00001NEW"], [f" in {SHOWN}.srm\n"],
                 marks=names_on_disk),
    (["rename", "plain.srm", "1", TYPED], [f"save name '{TYPED_SHOWN}' must be"]),
    (["rename", "plain.srm", TYPED, "BASLUS-00001NEW"], [f"save '{TYPED_SHOWN}' not found on card"]),
]


@pytest.mark.parametrize("args,shown", CASES)
def test_messages_show_outside_text_safely(run, files, args, shown):
    r = run(*args)
    assert_safe(r.out + r.err, *shown)


@names_on_disk
def test_import_result_line_names_the_card_safely(run, files):
    source = cards.blank()
    cards.add_save(source, [0], ("BE", "SLES-00002", "GAME0002"), title=b"Other")
    (files / "src.srm").write_bytes(bytes(source))
    r = run("import", f"{STEM}.srm", "src.srm", "BESLES-00002GAME0002")
    assert r.status == 0
    assert_safe(r.err, f"into {SHOWN}.srm\n")


@pytest.fixture
def saves(tmp_path):
    """A configured saves directory whose cards have hostile names."""
    d = tmp_path / "saves"
    d.mkdir()
    (d / f"{STEM}1.srm").write_bytes(card_with(1, 0x10))
    (d / f"{STEM}2.srm").write_bytes(card_with(2, 0x20))
    (d / f"{BIDI}.srm").write_bytes(card_with(1, 0x30))
    configure(tmp_path, d)
    return d


@names_on_disk
def test_copy_picker_and_prefix_match_show_names_safely(run, tmp_path, saves):
    picked = run("copy", "x", ".")
    assert picked.status == 1
    assert_safe(picked.err, f"  1: {SHOWN}1.srm\n", f"  2: {SHOWN}2.srm\n")

    matched = run("copy", "r", ".")
    assert matched.status == 0
    assert_safe(matched.err, f"Matched {saves}{SEP}{BIDI_SHOWN}.srm by prefix\n",
                f"Copied {saves}{SEP}{BIDI_SHOWN}.srm to .{SEP}{BIDI_SHOWN}.srm")

    missing = run("copy", TYPED, ".")
    assert missing.status == 1
    assert_safe(missing.err, f"starting with '{TYPED_SHOWN}'")


@names_on_disk
def test_install_picker_and_questions_show_names_safely(run, tmp_path, saves):
    (tmp_path / "incoming.srm").write_bytes(card_with(1, 0x50))
    picked = run("install", "incoming.srm")
    assert picked.status == 1
    assert_safe(picked.err, f": {SHOWN}1.srm\n", f": {BIDI_SHOWN}.srm\n")

    (tmp_path / f"{STEM}1.srm").write_bytes(card_with(1, 0x60))
    status, transcript = converse(tmp_path, ["install", f"{STEM}1.srm"], [("(y/n) ", "n")])
    assert status == 1
    assert_safe(transcript, f"Matched {saves}{SEP}{SHOWN}1.srm by game basename",
                f"Overwrite {saves}{SEP}{SHOWN}1.srm with {SHOWN}1.srm? (y/n) ",
                f"install cancelled; '{saves}{SEP}{SHOWN}1.srm' unchanged")


@names_on_disk
def test_setup_and_setting_errors_show_paths_safely(run, tmp_path):
    d = tmp_path / f"saves{STEM}"
    d.mkdir()
    configure(tmp_path, d)
    shown_dir = str(tmp_path) + f"{SEP}saves{SHOWN}"
    r = run("setup")
    assert r.status == 0
    assert_safe(r.err, f"memory-card directory: {shown_dir} (.srm)\n")

    home = tmp_path / f"cfg{STEM}"
    (home / "quorvixsavedir").mkdir(parents=True)
    broken = run("copy", "card", ".", extra_env={"XDG_CONFIG_HOME": str(home)})
    assert broken.status == 1
    assert_safe(broken.err, f"reading {tmp_path}{SEP}cfg{SHOWN}{SEP}quorvixsavedir")


@names_on_disk
def test_typed_answers_are_shown_safely(tmp_path):
    status, transcript = converse(tmp_path, ["setup"], [("directory: ", f"no{STEM}")])
    assert status == 1
    # The terminal itself echoes what was typed; the program's own message
    # comes after the answer's line.
    message = transcript.split("\n", 1)[1]
    assert_safe(message, f"not a directory: 'no{SHOWN}'; nothing changed")

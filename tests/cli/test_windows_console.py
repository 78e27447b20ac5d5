"""quorvix.exe on a Windows console: Wine turns a pseudo-terminal into one,
so the program takes it for a terminal, asks its questions there, reads the
answers as the console delivers them and writes its UTF-8 text through the
console. Wine redraws the output with its own control sequences; they and
the carriage returns are removed before comparing. Only for the Windows
build; the native build's terminal tests are in the other files."""

import re

import pexpect
import pytest

import cards
from conftest import REAL_SPAWN, RUNNER, QUORVIX, WINDOWS, native_path
from emulator_env import environment
from test_card_devices import card_with_saves, device_env, other_card, sim  # noqa: F401 (a fixture)
from test_samples import COMMITTED, QUEST_TABLE

pytestmark = pytest.mark.skipif(not WINDOWS, reason="the Windows console under Wine")

NAME = ("BA", "SLUS-00001", "SAVE0001")
NAME_TEXT = cards.save_name(NAME)
QUESTION = f"Save {NAME_TEXT} already exists on card.srm, overwrite it with the one from src.gme? (y/n)"
CONTROL = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def screen(text):
    """The text without the console's control sequences and carriage returns."""
    return CONTROL.sub("", text).replace("\r", "")


def on_console(tmp_path, args, answers, extra_env=None):
    """Runs quorvix.exe on a console, typing each answer (with Enter) once its
    prompt has appeared. Returns the exit status and the cleaned screen, on
    which a prompt's closing space is gone (the console moves the cursor
    instead)."""
    child = REAL_SPAWN(RUNNER[0], [*RUNNER[1:], QUORVIX, *args], cwd=str(tmp_path),
                       env={**environment(tmp_path), **(extra_env or {})}, timeout=30,
                       encoding="utf-8",
                       dimensions=(40, 200))
    seen = ""
    for prompt, answer in answers:
        child.expect_exact(prompt)
        seen += child.before + child.after
        child.send(answer + "\r")  # the console's Enter
    child.expect(pexpect.EOF)
    seen += child.before
    child.close()
    return child.exitstatus, screen(seen)


def import_files(tmp_path):
    card = tmp_path / "card.srm"
    card.write_bytes(bytes(cards.add_save(cards.blank(), [4], NAME)))
    source = cards.blank()
    cards.add_save(source, [0, 1], NAME, title=b"Quest", fill=0x41)
    (tmp_path / "src.gme").write_bytes(bytes(cards.gme(source)))
    return card


def test_the_table_shows_box_drawing_and_japanese_on_the_console(tmp_path):
    (tmp_path / "quest.srm").write_bytes((COMMITTED / "Sample Quest (USA).srm").read_bytes())
    status, shown = on_console(tmp_path, ["list", "quest.srm"], [])
    assert (status, shown) == (0, QUEST_TABLE)


@pytest.mark.parametrize("answer", ["y", "  YES "])
def test_the_question_is_answered_on_the_console(tmp_path, answer):
    card = import_files(tmp_path)
    before = card.read_bytes()
    status, shown = on_console(tmp_path, ["import", "card.srm", "src.gme", NAME_TEXT],
                               [(QUESTION, answer)])
    # The console redraws spaces at the end of a line as cursor movements.
    assert (status, shown) == (
        0, QUESTION + answer.rstrip()
        + f"\nImported {NAME_TEXT} (2 block(s), slot(s) 1, 2) into card.srm\n")
    assert card.read_bytes() != before


def test_a_declined_question_changes_nothing(tmp_path):
    card = import_files(tmp_path)
    before = card.read_bytes()
    status, shown = on_console(tmp_path, ["import", "card.srm", "src.gme", NAME_TEXT],
                               [(QUESTION, "n")])
    assert (status, shown) == (1, QUESTION + "n\nError: import cancelled; 'card.srm' unchanged\n")
    assert card.read_bytes() == before


def test_a_japanese_directory_typed_on_the_console_is_stored_as_utf8(tmp_path):
    (tmp_path / "ゲーム" / "memcards").mkdir(parents=True)
    prompt = "Enter your RetroArch or DuckStation PS1 memory-card directory:"
    status, shown = on_console(tmp_path, ["setup"], [(prompt, "  ゲーム/memcards ")])
    assert status == 0, shown
    # Stored as the absolute path it names from the working directory.
    stored = native_path(tmp_path) + "\\ゲーム\\memcards"
    assert shown.endswith(f"DuckStation memory-card directory: {stored} (.mcd)\n"), shown
    setting = tmp_path / "home" / ".config" / "quorvixsavedir"
    assert setting.read_bytes() == f"{stored}\n".encode()


def test_the_repair_question_is_answered_on_the_console(tmp_path):
    card = cards.blank()
    cards.add_save(card, [0], NAME)
    cards.set_frame(card, 8, 0x53)  # a last block that no save reaches
    path = tmp_path / "card.srm"
    path.write_bytes(bytes(card))
    question = "Repair card.srm? (y/n)"
    status, shown = on_console(tmp_path, ["repair", "card.srm"], [(question, "y")])
    assert (status, shown) == (
        0, "Changes to card.srm:\n"
        "  slot 9: make the last block that no save reaches a free frame (its data block is kept)\n"
        + question + "y\nRepaired card.srm (1 change(s)); backup: card.srm.quorvix-bak\n")
    cards.set_frame(card, 8, 0xA0)
    assert path.read_bytes() == bytes(card)


def test_a_raw_save_is_named_and_asked_about_on_the_console(tmp_path):
    # A raw save is its blocks alone; the typed name is the one the question names.
    card = import_files(tmp_path)
    source = cards.add_save(cards.blank(), [0, 1], NAME, title=b"Quest", fill=0x41)
    (tmp_path / "save.bin").write_bytes(bytes(source[8192:3 * 8192]))
    question = QUESTION.replace("src.gme", "save.bin")
    status, shown = on_console(tmp_path, ["import", "card.srm", "save.bin", NAME_TEXT],
                               [(question, "y")])
    assert (status, shown) == (
        0, question + f"y\nImported {NAME_TEXT} (2 block(s), slot(s) 1, 2) into card.srm\n")
    assert card.read_bytes()[8192:3 * 8192] == bytes(source[8192:3 * 8192])


def test_write_card_asks_and_shows_progress_on_the_console(tmp_path, sim):
    new = other_card()
    (tmp_path / "new.mcd").write_bytes(bytes(new))
    s = sim("memcarduino", card_with_saves())
    question = f"Overwrite the card in {s.port} (2 save(s)) with new.mcd? (y/n)"
    status, shown = on_console(tmp_path, ["write-card", s.port, "new.mcd"], [(question, "y")],
                               device_env())
    assert status == 0, shown
    assert "Reading frames: 0 of 1024" in shown
    assert "Verifying frames: " in shown
    assert shown.endswith(" unchanged); verified\n"), shown
    assert s.card.read_bytes() == bytes(new)

"""copy: a card found in the configured saves directory (by exact name, stem,
prefix or picker) or given by path, written byte for byte; the overwrite
question through a real pseudo-terminal; every refusal leaving the saves
directory and the working directory exactly as they were."""

import os
import subprocess

import pytest

import cards
from conftest import OS_TEXT, SEP, command, is_temporary
from emulator_env import environment, configure, snapshot, converse, card_with

QUEST = "Sample Quest (USA).srm"
RACER = "Sample Racer (USA).srm"
OTHER = "Other Game (EUR).srm"


@pytest.fixture
def saves(tmp_path):
    """A configured RetroArch saves directory with three distinct cards."""
    d = tmp_path / "saves"
    d.mkdir()
    (d / QUEST).write_bytes(card_with(2, 0x10))
    (d / RACER).write_bytes(card_with(1, 0x20))
    (d / OTHER).write_bytes(card_with(3, 0x30))
    (d / "Sample Quest (USA).mcd").write_bytes(card_with(1, 0x40))  # another emulator's card
    configure(tmp_path, d)
    return d


@pytest.mark.parametrize("typed,card,notice", [
    (QUEST, QUEST, ""),
    ("Sample Quest (USA)", QUEST, ""),
    ("Sample Quest (USA).gme", QUEST, ""),
    ("Oth", OTHER, "Matched {dir}{sep}Other Game (EUR).srm by prefix\n"),
])
def test_copy_out_of_the_saves_directory(run, tmp_path, saves, typed, card, notice):
    r = run("copy", typed, ".")
    saves_count = {QUEST: 2, OTHER: 3}[card]
    assert (r.status, r.out) == (0, "")
    assert r.err == notice.format(dir=saves, sep=SEP) + (
        f"Copied {saves}{SEP}{card} to .{SEP}{card} ({saves_count} save(s))\n")
    assert (tmp_path / card).read_bytes() == (saves / card).read_bytes()
    assert sorted(p.name for p in tmp_path.iterdir() if is_temporary(p.name)) == []


def test_second_copy_asks_before_overwriting(run, tmp_path, saves):
    assert run("copy", "Sample Quest (USA)", ".").status == 0
    question = f"Overwrite ./{QUEST} with {saves / QUEST}? (y/n) "

    (tmp_path / QUEST).write_bytes(b"edited locally")
    before = snapshot(tmp_path)
    status, transcript = converse(tmp_path, ["copy", "Sample Quest (USA)", "."], [(question, "n")])
    assert (status, transcript) == (1, question + f"n\nError: copy cancelled; './{QUEST}' unchanged\n")
    assert snapshot(tmp_path) == before

    status, transcript = converse(tmp_path, ["copy", "Sample Quest (USA)", "."], [(question, "y")])
    assert (status, transcript) == (0, question + f"y\nCopied {saves / QUEST} to ./{QUEST} (2 save(s))\n")
    assert (tmp_path / QUEST).read_bytes() == (saves / QUEST).read_bytes()


def test_overwrite_refused_without_terminal_before_reading_input(tmp_path, saves):
    (tmp_path / "out.srm").write_bytes(b"keep me")
    answers = tmp_path / "answers.txt"
    answers.write_bytes(b"y\n")
    before = snapshot(tmp_path)
    with open(answers, "rb") as stdin:
        proc = subprocess.run(command("copy", QUEST, "out.srm"), stdin=stdin, capture_output=True,
                              cwd=tmp_path, env=environment(tmp_path), timeout=60)
        position = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
    assert (proc.returncode, proc.stderr.decode()) == (
        1, "Error: cannot confirm overwrite without a terminal\n")
    assert position == 0, "the redirected input must not be read"
    assert snapshot(tmp_path) == before


PICKER = f"  1: {QUEST}\n  2: {RACER}\n"
WHICH = "Which save to copy? (number) "


@pytest.mark.parametrize("answer,chosen", [("2", RACER), (" +1 ", QUEST)])
def test_picker_chooses_among_prefix_matches(tmp_path, saves, answer, chosen):
    status, transcript = converse(tmp_path, ["copy", "Sample", "picked.srm"], [(WHICH, answer)])
    count = 1 if chosen == RACER else 2
    assert (status, transcript) == (
        0, PICKER + WHICH + answer + f"\nCopied {saves / chosen} to picked.srm ({count} save(s))\n")
    assert (tmp_path / "picked.srm").read_bytes() == (saves / chosen).read_bytes()


@pytest.mark.parametrize("answer,error", [
    ("two", "invalid selection 'two'; nothing changed"),
    ("9", "invalid selection '9': pick 1..=2; nothing changed"),
    ("0", "invalid selection '0': pick 1..=2; nothing changed"),
    (None, "no selection given; nothing changed"),
])
def test_picker_refuses_bad_answers(tmp_path, saves, answer, error):
    environment(tmp_path)
    before = snapshot(tmp_path)
    status, transcript = converse(tmp_path, ["copy", "Sample", "."], [(WHICH, answer)])
    echoed = "" if answer is None else answer + "\n"
    assert (status, transcript) == (1, PICKER + WHICH + echoed + f"Error: {error}\n")
    assert snapshot(tmp_path) == before


def test_picker_without_terminal_shows_the_list_then_refuses(run, tmp_path, saves):
    before = snapshot(tmp_path)
    r = run("copy", "Sample", ".", stdin=b"1\n")
    assert (r.status, r.out, r.err) == (1, "", PICKER + "Error: cannot choose a save without a terminal\n")
    assert snapshot(tmp_path) == before


# "Quest" occurs inside "Sample Quest (USA).srm" but does not start it.
@pytest.mark.parametrize("typed", ["Zelda", "Quest"])
def test_no_matching_card(run, tmp_path, saves, typed):
    before = snapshot(tmp_path)
    r = run("copy", typed, ".")
    assert (r.status, r.err) == (1, f"Error: no .srm files in {saves} starting with '{typed}'\n")
    assert snapshot(tmp_path) == before


def test_local_file_wins_over_the_saves_directory(run, tmp_path, saves):
    local = card_with(1, 0x55)
    (tmp_path / QUEST).write_bytes(local)
    r = run("copy", QUEST, "mine.srm")
    assert (r.status, r.err) == (0, f"Copied {QUEST} to mine.srm (1 save(s))\n")
    assert (tmp_path / "mine.srm").read_bytes() == local


def test_without_saves_directory_a_name_is_a_path(run, tmp_path):
    r = run("copy", "Sample", ".")
    assert (r.status, r.err) == (1, f"Error: reading Sample\n\nCaused by:\n    {OS_TEXT['not found']}\n")


def test_card_by_path_into_a_directory_keeps_its_name_and_its_warnings(run, tmp_path):
    card = cards.add_save(cards.blank(), [0], ("BA", "SLUS-00001", "SAVE"))
    card[9 * 128 + 50] ^= 0x01  # slot 9's checksum no longer matches
    (tmp_path / "in").mkdir()
    (tmp_path / "out").mkdir()
    (tmp_path / "in" / "card.mcd").write_bytes(card)
    r = run("copy", "in/card.mcd", "out")
    assert (r.status, r.err) == (0, "warning: slot 9: directory checksum mismatch\n"
                                    f"Copied in/card.mcd to out{SEP}card.mcd (1 save(s))\n")
    assert (tmp_path / "out" / "card.mcd").read_bytes() == bytes(card)


@pytest.mark.parametrize("source,dest,shown", [
    ("{dir}/" + QUEST, "{dir}", "{dir}{sep}" + QUEST),
    ("Sample Quest (USA)", "{dir}", "{dir}{sep}" + QUEST),
    ("saves/" + QUEST, "./saves/./" + QUEST, "./saves/./" + QUEST),
])
def test_copy_onto_itself_is_refused(run, tmp_path, saves, source, dest, shown):
    before = snapshot(tmp_path)
    r = run("copy", source.format(dir=saves), dest.format(dir=saves))
    assert (r.status, r.err) == (
        1, f"Error: source and destination are the same file ({shown.format(dir=saves, sep=SEP)}); nothing changed\n")
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("content", [
    cards.gme(cards.blank()),
    b"MD" + bytes(cards.blank()[2:]),
    bytes(cards.blank()) + b"\0",
    b"",
], ids=["dexdrive", "no-signature", "one-byte-long", "empty"])
def test_source_must_be_a_raw_card(run, tmp_path, content):
    (tmp_path / "card.srm").write_bytes(content)
    before = snapshot(tmp_path)
    r = run("copy", "card.srm", "out.srm")
    assert (r.status, r.err) == (
        1, "Error: copy source must be a raw .srm/.mcd memory-card image (131072 bytes starting with MC)\n")
    assert snapshot(tmp_path) == before

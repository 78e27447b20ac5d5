"""import and delete, driven from outside: exact streams and statuses, the card
byte-identical after every refusal, and the overwrite question answered
through a real pseudo-terminal."""

import os
import stat

import pexpect
import pytest

import cards
from conftest import ALSO_READ, OS_TEXT, QUORVIX, command as quorvix_command

NAME = ("BA", "SLUS-00001", "SAVE0001")
OTHER = ("BE", "SLES-00002", "GAME0002")
NAME_TEXT = cards.save_name(NAME)


def write(path, data):
    path.write_bytes(bytes(data))
    return path


def source_card():
    card = cards.blank()
    cards.add_save(card, [0], OTHER, title=b"Other")
    cards.add_save(card, [3, 4], NAME, title=b"Quest", fill=0x41)
    return card


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if p.name.startswith(".tmp"))


@pytest.fixture
def files(tmp_path):
    card = write(tmp_path / "card.srm", cards.blank())
    src = write(tmp_path / "src.gme", cards.gme(source_card()))
    return card, src


def test_import_into_blank_card(run, files, tmp_path):
    card, _ = files
    r = run("import", "card.srm", "src.gme", NAME_TEXT)
    assert (r.status, r.out) == (0, "")
    assert r.err == f"Imported {NAME_TEXT} (2 block(s), slot(s) 1, 2) into card.srm\n"
    data = card.read_bytes()
    src = source_card()
    # the save's two blocks land in slots 1 and 2, data copied from source slots 4 and 5
    assert data[1 * 8192:2 * 8192] == src[4 * 8192:5 * 8192]
    assert data[2 * 8192:3 * 8192] == src[5 * 8192:6 * 8192]
    assert data[128] == 0x51 and data[128 + 8] == 1 and data[256] == 0x53
    assert leftovers(tmp_path) == []
    listed = run("list", "card.srm")
    assert listed.status == 0 and NAME_TEXT in listed.out and "Free slots: 13 of 15" in listed.out


def test_import_from_raw_source_warns_that_it_is_raw_sized(run, tmp_path):
    write(tmp_path / "card.srm", cards.blank())
    write(tmp_path / "src.srm", source_card())
    r = run("import", "card.srm", "src.srm", NAME_TEXT)
    assert r.status == 0
    assert r.err == (
        "warning: source 'src.srm' is raw-sized; treating it as a raw memory-card image despite the .gme extension\n"
        f"Imported {NAME_TEXT} (2 block(s), slot(s) 1, 2) into card.srm\n")


def test_import_prints_card_warnings_before_and_after(run, tmp_path):
    card = cards.blank()
    card[9 * 128 + 50] ^= 0x01  # slot 9's checksum no longer matches
    write(tmp_path / "card.srm", card)
    write(tmp_path / "src.gme", cards.gme(source_card()))
    r = run("import", "card.srm", "src.gme", NAME_TEXT)
    assert r.status == 0
    assert r.err == ("warning: slot 9: directory checksum mismatch\n"
                     "warning: slot 9: directory checksum mismatch\n"
                     f"Imported {NAME_TEXT} (2 block(s), slot(s) 1, 2) into card.srm\n")


def test_delete_prints_only_the_warnings_after_the_change(run, tmp_path):
    card = cards.add_save(cards.blank(), [2, 3], NAME)
    card[9 * 128 + 50] ^= 0x01
    write(tmp_path / "card.srm", card)
    r = run("delete", "card.srm", "3")
    assert r.status == 0
    assert r.err == ("warning: slot 9: directory checksum mismatch\n"
                     f"Deleted {NAME_TEXT} (2 block(s)), 15 of 15 free\n")


REFUSALS = [
    # (card bytes, source bytes, expected error report)
    (cards.blank(), b"short",
     "Error: source must be a DexDrive .gme file (134976 bytes) or a raw memory-card image "
     "(.srm/.mcd; 131072 bytes starting with MC)" + ALSO_READ + ": found 5 bytes in 'src.gme'\n"),
    (cards.gme(cards.blank()), cards.gme(source_card()),
     "Error: import target must be a raw .srm/.mcd memory-card image (131072 bytes); "
     "refusing to modify 'card.srm'\n"),
    (b"MD" + bytes(cards.blank()[2:]), cards.gme(source_card()),
     "Error: not a raw PS1 card image: missing MC signature\n"),
    (cards.blank(), cards.gme(cards.blank()),
     f"Error: save '{NAME_TEXT}' not found in source card\n"),
    (cards.add_save(cards.blank(), list(range(14)), OTHER), cards.gme(source_card()),
     f"Error: not enough free slots: '{NAME_TEXT}' needs 2 block(s), target has 1 free\n"),
]


@pytest.mark.parametrize("card_bytes,source_bytes,report", REFUSALS, ids=range(len(REFUSALS)))
def test_import_refusals_leave_the_card_unchanged(run, tmp_path, card_bytes, source_bytes, report):
    card = write(tmp_path / "card.srm", card_bytes)
    write(tmp_path / "src.gme", source_bytes)
    before = card.read_bytes()
    r = run("import", "card.srm", "src.gme", NAME_TEXT)
    assert (r.status, r.out, r.err) == (1, "", report)
    assert card.read_bytes() == before
    assert leftovers(tmp_path) == []


def test_import_of_existing_save_without_terminal_reads_nothing(tmp_path):
    import subprocess
    card = write(tmp_path / "card.srm", cards.add_save(cards.blank(), [5], NAME, deleted=True))
    write(tmp_path / "src.gme", cards.gme(source_card()))
    answers = write(tmp_path / "answers.txt", b"y\n")
    before = card.read_bytes()
    with open(answers, "rb") as stdin:
        proc = subprocess.run(quorvix_command("import", "card.srm", "src.gme", NAME_TEXT), stdin=stdin,
                              capture_output=True, cwd=tmp_path, timeout=60)
        position = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
    assert proc.returncode == 1
    assert proc.stderr.decode() == f"Error: save '{NAME_TEXT}' already exists on target card\n"
    assert position == 0, "the redirected input must not be read"
    assert card.read_bytes() == before


def spawn(tmp_path, *args):
    return pexpect.spawn(QUORVIX, list(args), cwd=str(tmp_path), timeout=20, encoding="utf-8")


QUESTION = f"Save {NAME_TEXT} already exists on card.srm, overwrite it with the one from src.gme? (y/n) "


@pytest.mark.parametrize("answer", ["y", "YES", "  yes  "])
def test_overwrite_question_answered_yes(tmp_path, answer):
    # The old copy sits in slots 8..9; slot 2 is free, so the new one lands lower.
    old = cards.add_save(cards.blank(), [7, 8], NAME, fill=0x10)
    old = cards.add_save(old, [0], OTHER)
    card = write(tmp_path / "card.srm", old)
    write(tmp_path / "src.gme", cards.gme(source_card()))
    child = spawn(tmp_path, "import", "card.srm", "src.gme", NAME_TEXT)
    child.expect_exact(QUESTION)
    child.sendline(answer)
    child.expect_exact(f"Imported {NAME_TEXT} (2 block(s), slot(s) 2, 3) into card.srm")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    data = card.read_bytes()
    assert data[8 * 128] == 0xA0 and data[9 * 128] == 0xA0  # old slots formatted
    assert data[8 * 8192:10 * 8192] == bytes(2 * 8192)


@pytest.mark.parametrize("answer", ["n", "", "no", "ye", "yes please", None])
def test_overwrite_question_declined(tmp_path, answer):
    card = write(tmp_path / "card.srm", cards.add_save(cards.blank(), [4], NAME))
    write(tmp_path / "src.gme", cards.gme(source_card()))
    before = card.read_bytes()
    child = spawn(tmp_path, "import", "card.srm", "src.gme", NAME_TEXT)
    child.expect_exact(QUESTION)
    if answer is None:
        child.sendeof()
    else:
        child.sendline(answer)
    child.expect_exact("Error: import cancelled; 'card.srm' unchanged")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 1
    assert card.read_bytes() == before
    assert leftovers(tmp_path) == []


def test_an_answer_that_is_not_utf8_is_a_read_error(tmp_path):
    card = write(tmp_path / "card.srm", cards.add_save(cards.blank(), [4], NAME))
    write(tmp_path / "src.gme", cards.gme(source_card()))
    before = card.read_bytes()
    child = pexpect.spawn(QUORVIX, ["import", "card.srm", "src.gme", NAME_TEXT], cwd=str(tmp_path),
                          timeout=20)
    child.expect_exact(QUESTION.encode())
    child.sendline(b"y\xff")
    child.expect_exact(b"Error: reading answer\r\n\r\nCaused by:\r\n"
                       b"    stream did not contain valid UTF-8\r\n")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 1
    assert card.read_bytes() == before
    assert leftovers(tmp_path) == []


def test_the_question_goes_to_standard_error_on_the_answer_line(tmp_path):
    import subprocess
    # With the terminal on standard input but standard error captured, the
    # prompt must show up on standard error without a line end, and nothing on stdout.
    write(tmp_path / "card.srm", cards.add_save(cards.blank(), [4], NAME))
    write(tmp_path / "src.gme", cards.gme(source_card()))
    child = pexpect.spawn("/bin/sh", ["-c", f"'{QUORVIX}' import card.srm src.gme {NAME_TEXT} 2>err.txt >out.txt"],
                          cwd=str(tmp_path), timeout=20)
    child.sendline("n")
    child.expect(pexpect.EOF)
    child.close()
    assert (tmp_path / "out.txt").read_bytes() == b""
    assert (tmp_path / "err.txt").read_text() == QUESTION + "Error: import cancelled; 'card.srm' unchanged\n"


def fifteen_saves():
    card = cards.blank()
    for i in range(15):
        cards.add_save(card, [i], ("BA", f"SLUS-{i:05d}", "SAVE"))
    return card


DELETIONS = [
    # (card, target, expected stderr)
    (cards.add_save(cards.blank(), [2, 3], NAME), "3", f"Deleted {NAME_TEXT} (2 block(s)), 15 of 15 free\n"),
    (cards.add_save(cards.blank(), [2, 3], NAME), " +003 ", f"Deleted {NAME_TEXT} (2 block(s)), 15 of 15 free\n"),
    (cards.add_save(cards.blank(), [2, 3], NAME), NAME_TEXT, f"Deleted {NAME_TEXT} (2 block(s)), 15 of 15 free\n"),
    (cards.add_save(cards.blank(), [6], NAME, deleted=True), "7", f"Deleted {NAME_TEXT} (1 block(s)), 15 of 15 free\n"),
    (fifteen_saves(), "15", "Deleted BASLUS-00014SAVE (1 block(s)), 1 of 15 free\n"),
]


@pytest.mark.parametrize("card_bytes,target,err", DELETIONS, ids=range(len(DELETIONS)))
def test_delete(run, tmp_path, card_bytes, target, err):
    card = write(tmp_path / "card.srm", card_bytes)
    r = run("delete", "card.srm", target)
    assert (r.status, r.out, r.err) == (0, "", err)
    assert leftovers(tmp_path) == []
    assert run("delete", "card.srm", NAME_TEXT).status == 1  # nothing of it is left


DELETE_REFUSALS = [
    (cards.add_save(cards.blank(), [2, 3], NAME), "4", "Error: no save starts at slot 4\n"),
    (cards.blank(), "+04", "Error: no save starts at slot 4\n"),
    (cards.blank(), " 16 ", "Error: no save at slot ' 16 ': slots run 1..=15\n"),
    (cards.blank(), "0", "Error: no save at slot '0': slots run 1..=15\n"),
    (cards.blank(), "-1", "Error: save '-1' not found on card\n"),
    (cards.add_save(cards.blank(), [0], NAME), NAME_TEXT + " ", f"Error: save '{NAME_TEXT} ' not found on card\n"),
    (cards.gme(cards.blank()), "1",
     "Error: delete target must be a raw .srm/.mcd memory-card image (131072 bytes); refusing to modify 'card.srm'\n"),
    (b"MD" + bytes(cards.blank()[2:]), "1", "Error: not a raw PS1 card image: missing MC signature\n"),
]


@pytest.mark.parametrize("card_bytes,target,report", DELETE_REFUSALS, ids=range(len(DELETE_REFUSALS)))
def test_delete_refusals_leave_the_card_unchanged(run, tmp_path, card_bytes, target, report):
    card = write(tmp_path / "card.srm", card_bytes)
    before = card.read_bytes()
    r = run("delete", "card.srm", target)
    assert (r.status, r.out, r.err) == (1, "", report)
    assert card.read_bytes() == before


def test_missing_card_is_a_reading_error(run, tmp_path):
    r = run("delete", "nope.srm", "1")
    assert r.status == 1
    assert r.err == f"Error: reading nope.srm\n\nCaused by:\n    {OS_TEXT['not found']}\n"


@pytest.mark.parametrize("command", [
    ("import", "card.srm", "src.gme", NAME_TEXT),
    ("delete", "card.srm", "1"),
])
def test_read_only_card_is_not_replaced(run, tmp_path, command):
    card = cards.add_save(cards.blank(), [0], OTHER) if command[0] == "import" else \
        cards.add_save(cards.blank(), [0], NAME)
    path = write(tmp_path / "card.srm", card)
    write(tmp_path / "src.gme", cards.gme(source_card()))
    path.chmod(0o444)
    before = path.read_bytes()
    r = run(*command)
    assert r.status == 1
    assert r.err == ("Error: writing card.srm\n\nCaused by:\n"
                     f"    0: failed to persist temporary file: {OS_TEXT['denied']}\n"
                     f"    1: {OS_TEXT['denied']}\n")
    assert path.read_bytes() == before
    assert stat.S_IMODE(path.stat().st_mode) == 0o444
    assert leftovers(tmp_path) == []

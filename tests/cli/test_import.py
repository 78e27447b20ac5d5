"""import, driven from outside: exact streams and statuses, the card
byte-identical after every refusal, and the overwrite question answered
through a real pseudo-terminal."""

import os

import pexpect
import pytest

import cards
from conftest import QUORVIX, check_read_only_card_kept, command as quorvix_command, is_temporary

NAME = ("BA", "SLUS-00001", "SAVE0001")
OTHER = ("BE", "SLES-00002", "GAME0002")
NAME_TEXT = cards.save_name(NAME)
NAME_RULE = "must be 1 to 20 printable ASCII characters, not only spaces"


def write(path, data):
    path.write_bytes(bytes(data))
    return path


def source_card():
    card = cards.blank()
    cards.add_save(card, [0], OTHER, title=b"Other")
    cards.add_save(card, [3, 4], NAME, title=b"Quest", fill=0x41)
    return card


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if is_temporary(p.name))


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


REFUSALS = [
    # (card bytes, source bytes, expected error report)
    (cards.blank(), b"short",
     "Error: source must be a DexDrive .gme file (134976 bytes) or a raw memory-card image "
     "(.srm/.mcd; 131072 bytes starting with MC): found 5 bytes in 'src.gme'\n"),
    (cards.psx_card(cards.blank()), cards.gme(source_card()),
     "Error: import target must be a raw .srm/.mcd memory-card image (131072 bytes); "
     "refusing to modify 'card.srm'\n"),
    (cards.mcs(cards.add_save(cards.blank(), [0], OTHER), 0), cards.gme(source_card()),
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


def twin_source():
    """The same name in slots 2 and 6, with different data."""
    card = cards.add_save(cards.blank(), [1], NAME, fill=0x11)
    return cards.add_save(card, [5], NAME, fill=0x66)


@pytest.mark.parametrize("target,data_slot", [("2", 1), (" +006 ", 5), (NAME_TEXT, 1)])
def test_import_by_slot_takes_the_save_of_that_slot(run, tmp_path, target, data_slot):
    card = write(tmp_path / "card.srm", cards.blank())
    source = write(tmp_path / "src.srm", twin_source())
    r = run("import", "card.srm", "src.srm", target)
    assert (r.status, r.out) == (0, "")
    assert r.err.endswith(f"Imported {NAME_TEXT} (1 block(s), slot(s) 1) into card.srm\n")
    data, src = card.read_bytes(), source.read_bytes()
    assert data[8192:2 * 8192] == src[(data_slot + 1) * 8192:(data_slot + 2) * 8192]
    assert data[128:256] == src[(data_slot + 1) * 128:(data_slot + 2) * 128]


def test_import_by_slot_writes_what_import_by_name_writes(run, tmp_path):
    write(tmp_path / "src.gme", cards.gme(source_card()))
    results = []
    for target in ("4", NAME_TEXT):
        card = write(tmp_path / "card.srm", cards.add_save(cards.blank(), [0], OTHER))
        r = run("import", "card.srm", "src.gme", target)
        assert r.status == 0
        results.append(card.read_bytes())
    assert results[0] == results[1]


NEW_NAME = "BESLES-00001SAVE0001"


@pytest.mark.parametrize("target", ["4", NAME_TEXT])
def test_import_under_another_name(run, files, tmp_path, target):
    card, _ = files
    r = run("import", "card.srm", "src.gme", target, "--as", NEW_NAME)
    assert (r.status, r.out) == (0, "")
    assert r.err == f"Imported {NEW_NAME} (2 block(s), slot(s) 1, 2) into card.srm\n"
    data = card.read_bytes()
    # The name field alone differs from the save as it was, and the checksum follows it.
    frame = data[128:256]
    assert frame[10:30] == NEW_NAME.encode()
    src = source_card()
    assert frame[:10] == bytes([0x51]) + bytes(src[4 * 128 + 1:4 * 128 + 8]) + bytes([1, 0])
    assert frame[30:127] == bytes(src[4 * 128 + 30:4 * 128 + 127])
    assert frame[127] == cards._checksum(frame)
    assert data[8192:3 * 8192] == src[4 * 8192:6 * 8192]
    listed = run("list", "card.srm")
    assert NEW_NAME in listed.out and NAME_TEXT not in listed.out


def test_a_shorter_new_name_is_padded_with_zero_bytes(run, files):
    card, _ = files
    r = run("import", "card.srm", "src.gme", "1", "--as", "BESLES-2")
    assert r.err == "Imported BESLES-2 (1 block(s), slot(s) 1) into card.srm\n"
    assert card.read_bytes()[128 + 10:128 + 30] == b"BESLES-2" + bytes(12)


CARD_SOURCE_REFUSALS = [
    # (source bytes, arguments after CARD SOURCE, expected error report)
    (cards.gme(source_card()), (),
     "Error: source 'src.gme' holds 2 saves; choose one by its slot number or save name:\n"
     f"  slot 1: {cards.save_name(OTHER)}\n"
     f"  slot 4: {NAME_TEXT}\n"),
    (cards.gme(cards.blank()), (), "Error: source 'src.gme' holds no save\n"),
    (cards.gme(source_card()), ("16",), "Error: no save at slot '16': slots run 1..=15\n"),
    (cards.gme(source_card()), ("5",), "Error: no save starts at slot 5\n"),
    (cards.gme(source_card()), ("NOPE", "--as", NEW_NAME), "Error: save 'NOPE' not found in source card\n"),
    (cards.gme(source_card()), ("4", "--as", ""), f"Error: save name '' {NAME_RULE}\n"),
    (cards.gme(source_card()), ("4", "--as", "   "), f"Error: save name '   ' {NAME_RULE}\n"),
    (cards.gme(source_card()), ("4", "--as", "x" * 21), f"Error: save name '{'x' * 21}' {NAME_RULE}\n"),
    (cards.gme(source_card()), ("4", "--as", "caf\u00e9"), f"Error: save name 'caf\u00e9' {NAME_RULE}\n"),
]


@pytest.mark.parametrize("source_bytes,args,report", CARD_SOURCE_REFUSALS,
                         ids=range(len(CARD_SOURCE_REFUSALS)))
def test_choices_in_a_card_source_refused_leave_the_card_unchanged(run, tmp_path, source_bytes, args,
                                                                   report):
    card = write(tmp_path / "card.srm", cards.add_save(cards.blank(), [0], OTHER))
    write(tmp_path / "src.gme", source_bytes)
    before = card.read_bytes()
    r = run("import", "card.srm", "src.gme", *args)
    assert (r.status, r.out, r.err) == (1, "", report)
    assert card.read_bytes() == before
    assert leftovers(tmp_path) == []


def test_the_question_names_the_new_name(tmp_path):
    # The card holds the new name in slot 8: answered yes, it is replaced.
    card = write(tmp_path / "card.srm",
                 cards.add_save(cards.blank(), [7], ("BE", "SLES-00001", "SAVE0001"), fill=0x10))
    write(tmp_path / "src.gme", cards.gme(source_card()))
    child = spawn(tmp_path, "import", "card.srm", "src.gme", "4", "--as", NEW_NAME)
    child.expect_exact(f"Save {NEW_NAME} already exists on card.srm, overwrite it with the one from "
                       "src.gme? (y/n) ")
    child.sendline("y")
    child.expect_exact(f"Imported {NEW_NAME} (2 block(s), slot(s) 1, 2) into card.srm")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    data = card.read_bytes()
    assert data[8 * 128] == 0xA0 and data[8 * 8192:9 * 8192] == bytes(8192)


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


def test_read_only_card_is_not_replaced(run, tmp_path):
    path = write(tmp_path / "card.srm", cards.add_save(cards.blank(), [0], OTHER))
    write(tmp_path / "src.gme", cards.gme(source_card()))
    path.chmod(0o444)
    before = path.read_bytes()
    r = run("import", "card.srm", "src.gme", NAME_TEXT)
    check_read_only_card_kept(r, path, before)

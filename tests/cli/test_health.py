"""check, repair and undelete, driven from outside: the exact lines and
statuses, the card and its backup byte for byte, the repair question
answered through a real pseudo-terminal."""

import json

import pexpect
import pytest

import cards
from conftest import ALSO_READ, OS_TEXT, QUORVIX, samples_command
from test_samples import COMMITTED, NAMES

import subprocess

ONE = ("BA", "SLUS-00001", "ONE00001")
THREE = ("BA", "SLUS-00001", "THREE001")
GONE = ("BA", "SLUS-00001", "GONE0001")
OTHER = ("BE", "SLES-00002", "OTHER001")


def write(path, data):
    path.write_bytes(bytes(data))
    return path


def sound_card():
    """A one-block save in slot 1, a three-block save 4 -> 2 -> 7, a deleted
    save in slot 6."""
    card = cards.blank()
    cards.add_save(card, [0], ONE)
    cards.add_save(card, [3, 1, 6], THREE)
    cards.add_save(card, [5], GONE, deleted=True)
    return card


def damaged_card():
    """A wrong directory checksum in slot 1, a stray deleted last block in
    slot 12 and a chain from slot 4 that loops back to slot 2."""
    card = sound_card()
    card[1 * 128 + 100] ^= 0x01
    cards.set_frame(card, 11, 0xA3)
    cards.set_frame(card, 6, 0x52, 1)
    return card


def mended_card():
    card = damaged_card()
    cards.fix_checksum(card, 0)
    cards.set_frame(card, 11, 0xA0)
    return card


DAMAGED_LINES = ["slot 1: directory checksum mismatch",
                 "slot 4: chain loops back to slot 2 after 3 blocks",
                 "slot 12: deleted last block that no save reaches"]
CHANGES = ("Changes to card.srm:\n"
           "  slot 1: set the directory checksum to 0x03 (was 0x02)\n"
           "  slot 12: make the deleted last block that no save reaches a free frame (its data block is kept)\n")
LEFT = "warning: slot 4: chain loops back to slot 2 after 3 blocks; left as it is\n"


def test_check_prints_each_finding_and_fails_for_a_damaged_card(run, tmp_path):
    write(tmp_path / "good.srm", sound_card())
    write(tmp_path / "bad.srm", damaged_card())
    before = (tmp_path / "bad.srm").read_bytes()
    r = run("check", "good.srm", "bad.srm")
    assert (r.status, r.err) == (1, "")
    assert r.out == "good.srm: ok\n" + "".join(f"bad.srm: {line}\n" for line in DAMAGED_LINES)
    assert (tmp_path / "bad.srm").read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.srm", "good.srm", "home"]

    r = run("check", "good.srm", "good.srm")
    assert (r.status, r.out, r.err) == (0, "good.srm: ok\ngood.srm: ok\n", "")


def test_check_json_gives_one_object_per_file(run, tmp_path):
    write(tmp_path / "good.srm", sound_card())
    write(tmp_path / "bad.gme", cards.gme(damaged_card()))
    r = run("check", "--json", "good.srm", "bad.gme")
    assert (r.status, r.err) == (1, "")
    lines = r.out.splitlines()
    assert [json.loads(line) for line in lines] == [
        {"path": "good.srm", "findings": []},
        {"path": "bad.gme", "findings": [
            {"code": "directory-checksum", "slot": 1, "text": DAMAGED_LINES[0]},
            {"code": "chain-loop", "slot": 4, "text": DAMAGED_LINES[1]},
            {"code": "orphan", "slot": 12, "text": DAMAGED_LINES[2]}]}]


def test_check_reports_a_container_and_a_card_without_signature(run, tmp_path):
    card = sound_card()
    gme = bytearray(cards.gme(card))
    gme[0x25 + 4] ^= 0xFF  # the header's copy of slot 4's link
    write(tmp_path / "card.gme", gme)
    unsigned = bytearray(card)
    unsigned[0:2] = b"XY"
    write(tmp_path / "card.srm", unsigned)
    r = run("check", "card.gme", "--json", "card.srm")
    assert (r.status, r.err) == (1, "")
    assert [json.loads(line) for line in r.out.splitlines()] == [
        {"path": "card.gme", "findings": [
            {"code": "container-header", "slot": None,
             "text": "the DexDrive header's copies of the directory (0x15, 0x25) disagree with the card"}]},
        {"path": "card.srm", "findings": [
            {"code": "header-signature", "slot": None,
             "text": "header frame does not start with the MC signature"},
            {"code": "header-checksum", "slot": None,
             "text": "header frame checksum is 0x0E, should be 0x01"}]}]


# A file check cannot read: what to put there, and the error report it gets.
UNREADABLE = [
    ("no-card", lambda path: write(path, b"hello"),
     "unsupported card format for 'middle': expected a .gme file (134976 bytes) or a raw "
     "memory-card image (.srm/.mcd; 131072 bytes starting with MC)" + ALSO_READ),
    ("missing", lambda path: None, f"reading middle\n\nCaused by:\n    {OS_TEXT['not found']}"),
    ("directory", lambda path: path.mkdir(), None),
]


@pytest.mark.parametrize("kind,place,report", UNREADABLE, ids=[c[0] for c in UNREADABLE])
def test_check_goes_on_past_a_file_it_cannot_read(run, tmp_path, kind, place, report):
    write(tmp_path / "good.srm", sound_card())
    write(tmp_path / "bad.srm", damaged_card())
    place(tmp_path / "middle")
    r = run("check", "good.srm", "middle", "bad.srm")
    assert r.status == 1
    assert r.out == "good.srm: ok\n" + "".join(f"bad.srm: {line}\n" for line in DAMAGED_LINES)
    # The file's report as the command gave it when it stopped there, then
    # a line that counts the files not checked.
    errors = r.err.split("Error: ")
    assert errors[0] == "" and len(errors) == 3
    if report is not None:
        assert errors[1] == report + "\n"
    assert errors[1].startswith("reading middle") or errors[1].startswith("unsupported")
    assert errors[2] == "1 of 3 file(s) could not be checked\n"
    # One pipe for both streams: each report in the order of the files.
    merged = run("check", "good.srm", "middle", "bad.srm", merged=True)
    assert merged.out == ("good.srm: ok\nError: " + errors[1]
                          + "".join(f"bad.srm: {line}\n" for line in DAMAGED_LINES)
                          + "Error: " + errors[2])

    r = run("check", "--json", "good.srm", "middle", "bad.srm")
    assert (r.status, r.err) == (1, "Error: 1 of 3 file(s) could not be checked\n")
    lines = [json.loads(line) for line in r.out.splitlines()]
    assert [line["path"] for line in lines] == ["good.srm", "middle", "bad.srm"]
    assert list(lines[1]) == ["path", "error"]
    assert lines[1]["error"] == errors[1][:-1]
    assert lines[2]["findings"][0]["text"] == DAMAGED_LINES[0]


def test_check_of_only_unreadable_files_fails_after_each(run, tmp_path):
    r = run("check", "a.srm", "b.srm")
    assert (r.status, r.out) == (1, "")
    assert r.err == "".join(
        f"Error: reading {name}\n\nCaused by:\n    {OS_TEXT['not found']}\n" for name in ("a.srm", "b.srm")
    ) + "Error: 2 of 2 file(s) could not be checked\n"


@pytest.mark.parametrize("args", [["check"], ["check", "--json=yes", "a.srm"], ["repair"],
                                  ["repair", "--yes=no", "a.srm"], ["undelete", "a.srm"]])
def test_usage_errors_are_status_2(run, args):
    r = run(*args)
    assert (r.status, r.out) == (2, "")
    assert r.err


def test_check_agrees_with_the_warnings_of_list(run, tmp_path):
    write(tmp_path / "card.srm", damaged_card())
    listed = run("list", "card.srm")
    checked = run("check", "card.srm")
    warnings = [line.removeprefix("warning: ") for line in listed.err.splitlines()]
    checksum_warnings = [w for w in warnings if w.endswith("checksum mismatch")]
    assert checksum_warnings == ["card.srm: slot 1: directory checksum mismatch"]
    for warning in checksum_warnings:
        assert warning in checked.out.splitlines()


def test_samples_and_generated_cards_are_ok(run, tmp_path):
    generated = tmp_path / "generated"
    subprocess.run(samples_command("--random", "40", str(generated), "14"), check=True, timeout=60)
    files = [str(COMMITTED / name) for name in NAMES] + sorted(str(p) for p in generated.iterdir())
    r = run("check", *files)
    assert (r.status, r.err) == (0, "")
    assert r.out == "".join(f"{f}: ok\n" for f in files)


def test_repair_without_a_terminal_lists_the_changes_and_refuses(run, tmp_path):
    card = write(tmp_path / "card.srm", damaged_card())
    r = run("repair", "card.srm")
    assert (r.status, r.out) == (1, "")
    assert r.err == (LEFT + CHANGES + "Error: cannot confirm repair without a terminal; "
                     "use --yes to repair without asking\n")
    assert card.read_bytes() == bytes(damaged_card())
    assert not (tmp_path / "card.srm.quorvix-bak").exists()


def test_repair_yes_backs_up_and_mends(run, tmp_path):
    card = write(tmp_path / "card.srm", damaged_card())
    r = run("repair", "--yes", "card.srm")
    # The loop is left as it is, so the card still has a problem.
    assert (r.status, r.out) == (1, "")
    assert r.err == (LEFT + CHANGES
                     + "Repaired card.srm (2 change(s)); backup: card.srm.quorvix-bak\n")
    assert card.read_bytes() == bytes(mended_card())
    assert (tmp_path / "card.srm.quorvix-bak").read_bytes() == bytes(damaged_card())
    assert run("check", "card.srm").out == f"card.srm: {DAMAGED_LINES[1]}\n"


def test_repair_never_replaces_a_backup(run, tmp_path):
    """Each repair keeps the card as it was in a backup of its own: the first
    free one of CARD.quorvix-bak, CARD.quorvix-bak.2, .3, ..."""
    card = write(tmp_path / "card.srm", damaged_card())
    write(tmp_path / "card.srm.quorvix-bak", b"an older backup")
    (tmp_path / "card.srm.quorvix-bak.3").mkdir()
    r = run("repair", "--yes", "card.srm")
    assert r.err.endswith("Repaired card.srm (2 change(s)); backup: card.srm.quorvix-bak.2\n")
    assert (tmp_path / "card.srm.quorvix-bak").read_bytes() == b"an older backup"
    assert (tmp_path / "card.srm.quorvix-bak.2").read_bytes() == bytes(damaged_card())

    damaged_again = mended_card()
    cards.set_frame(damaged_again, 12, 0xA2)
    write(card, damaged_again)
    r = run("repair", "--yes", "card.srm")
    assert r.err.endswith("Repaired card.srm (1 change(s)); backup: card.srm.quorvix-bak.4\n")
    assert (tmp_path / "card.srm.quorvix-bak.2").read_bytes() == bytes(damaged_card())
    assert (tmp_path / "card.srm.quorvix-bak.4").read_bytes() == bytes(damaged_again)
    assert card.read_bytes() == bytes(mended_card())


FOUR = ("BA", "SLUS-00001", "FOUR0001")


def four_block_card():
    """The sound card and a four-block save in slots 12..15."""
    card = sound_card()
    cards.add_save(card, [11, 12, 13, 14], FOUR)
    return card


def test_repair_restores_a_link_its_checksum_records(run, tmp_path):
    """One byte of slot 13's link is damaged (0x0A for 0x0D); the frame's
    checksum is still the one of the right link."""
    damaged = four_block_card()
    damaged[13 * 128 + 8] = 0x0A
    card = write(tmp_path / "card.srm", damaged)
    r = run("check", "card.srm")
    assert (r.status, r.err) == (1, "")
    assert r.out == ("card.srm: slot 12: chain leads into free slot 11 after 2 blocks\n"
                     "card.srm: slot 13: directory checksum mismatch\n"
                     "card.srm: slot 14: middle block that no save reaches\n"
                     "card.srm: slot 15: last block that no save reaches\n")
    r = run("repair", "--yes", "card.srm")
    assert (r.status, r.out) == (0, "")
    assert r.err == ("Changes to card.srm:\n"
                     "  slot 13: restore the link to slot 14 that its checksum records (was slot 11)\n"
                     "Repaired card.srm (1 change(s)); backup: card.srm.quorvix-bak\n")
    assert card.read_bytes() == bytes(four_block_card())
    assert run("check", "card.srm").out == "card.srm: ok\n"


def resealed(slot, link):
    card = four_block_card()
    cards.set_frame(card, slot, card[(slot + 1) * 128], link)
    return card


@pytest.mark.parametrize("damaged,lines", [
    (resealed(12, 0x0A), ["slot 12: chain leads into free slot 11 after 2 blocks",
                          "slot 14: middle block that no save reaches",
                          "slot 15: last block that no save reaches"]),
    (resealed(11, 0x20), ["slot 12: chain runs off the card after 1 block (link 0x20)",
                          "slot 13: middle block that no save reaches",
                          "slot 14: middle block that no save reaches",
                          "slot 15: last block that no save reaches"]),
    (resealed(12, 0x0E), ["slot 12: size field says 32768 bytes; the chain has 3 blocks (24576 bytes)",
                          "slot 14: middle block that no save reaches"]),
], ids=["middle-link", "first-link-off-the-card", "link-past-a-middle-block"])
def test_repair_leaves_a_chain_it_cannot_mend_and_the_blocks_that_may_continue_it(
        run, tmp_path, damaged, lines):
    """The damaged link with a checksum made to agree: nothing vouches for
    another link, so no block of the save is freed or resealed."""
    card = write(tmp_path / "card.srm", damaged)
    assert run("check", "card.srm").out == "".join(f"card.srm: {line}\n" for line in lines)
    r = run("repair", "--yes", "card.srm")
    assert (r.status, r.out) == (1, "")
    assert r.err == ("".join(f"warning: {line}; left as it is\n" for line in lines)
                     + "card.srm has nothing repair can mend safely; nothing changed\n")
    assert card.read_bytes() == bytes(damaged)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["card.srm", "home"]


def test_repair_of_a_container_keeps_its_container(run, tmp_path):
    damaged = sound_card()
    cards.set_frame(damaged, 11, 0x53)
    card = write(tmp_path / "card.gme", cards.gme(damaged))
    r = run("repair", "-y", "card.gme")
    assert (r.status, r.out) == (0, "")
    mended = bytearray(damaged)
    cards.set_frame(mended, 11, 0xA0)
    assert card.read_bytes() == cards.gme(mended)
    assert r.err.endswith("Repaired card.gme (1 change(s)); backup: card.gme.quorvix-bak\n")
    assert run("check", "card.gme").status == 0


def test_repair_of_a_sound_card_changes_nothing(run, tmp_path):
    card = write(tmp_path / "card.srm", sound_card())
    r = run("repair", "card.srm")
    assert (r.status, r.out, r.err) == (0, "", "card.srm needs no repair; nothing changed\n")
    assert card.read_bytes() == bytes(sound_card())
    assert not (tmp_path / "card.srm.quorvix-bak").exists()


def test_repair_leaves_alone_what_needs_judgement(run, tmp_path):
    looped = sound_card()
    cards.set_frame(looped, 6, 0x52, 1)
    card = write(tmp_path / "card.srm", looped)
    r = run("repair", "--yes", "card.srm")
    assert (r.status, r.out) == (1, "")
    assert r.err == LEFT + "card.srm has nothing repair can mend safely; nothing changed\n"
    assert card.read_bytes() == bytes(looped)
    assert not (tmp_path / "card.srm.quorvix-bak").exists()


def test_repair_refuses_a_file_it_does_not_write(run, tmp_path):
    psx = cards.psx_card(damaged_card())
    card = write(tmp_path / "card.psx", psx)
    r = run("repair", "--yes", "card.psx")
    assert (r.status, r.out) == (1, "")
    assert r.err == ("Error: repair target must be a raw .srm/.mcd memory-card image or a DexDrive "
                     ".gme, VGS, VMP or MCX card; refusing to modify 'card.psx'\n")
    assert card.read_bytes() == psx


# ---- single-save files judged as stored ----

def single_save(run, tmp_path, fmt, slot):
    """The one-block save of slot 1 or the three-block save of slot 4 of the
    sound card, exported as `fmt`."""
    write(tmp_path / "sound.srm", sound_card())
    name = f"save{slot}.{fmt}"
    assert run("export", "-t", fmt, "sound.srm", str(slot), name).status == 0
    return bytearray((tmp_path / name).read_bytes())


def sealed(data):
    data[127] = cards._checksum(data[:128])
    return data


@pytest.mark.parametrize("fmt,slot,damage,lines", [
    ("mcs", 1, lambda d: sealed(d.__setitem__(slice(4, 8), (3 * 8192).to_bytes(4, "little")) or d),
     ["MCS frame's size field says 24576 bytes; the file holds 1 block (8192 bytes)"]),
    ("mcs", 1, lambda d: d.__setitem__(127, d[127] ^ 0x01) or d,
     ["MCS frame checksum is 0x{:02X}, should be 0x{:02X}"]),
    ("mcs", 4, lambda d: sealed(d.__setitem__(8, 0x20) or d),
     ["MCS frame's link 0x20 runs off the card"]),
    ("mcs", 4, lambda d: sealed(d.__setitem__(8, 0xFF) or d),
     ["MCS frame's link ends the save, but the file holds 3 blocks (24576 bytes)"]),
    ("psv", 4, lambda d: d.__setitem__(slice(0x40, 0x44), b"\xff" * 4) or d,
     ["PSV signature does not match; a PS3 will refuse this save",
      "PSV data length at 0x40 says 4294967295 bytes; the file holds 3 blocks (24576 bytes)"]),
], ids=["mcs-size", "mcs-checksum", "mcs-link-off-the-card", "mcs-link-ends", "psv-length"])
def test_check_judges_a_single_save_file_as_stored(run, tmp_path, fmt, slot, damage, lines):
    data = single_save(run, tmp_path, fmt, slot)
    sum_ = data[127]
    data = damage(data)
    write(tmp_path / "damaged.file", data)
    lines = [line.format(data[127], sum_) for line in lines]
    r = run("check", "damaged.file")
    assert (r.status, r.err) == (1, "")
    assert r.out == "".join(f"damaged.file: {line}\n" for line in lines)
    # import and export read it as before: they rebuild the frame.
    name = "BASLUS-00001ONE00001" if slot == 1 else "BASLUS-00001THREE001"
    r = run("import", "sound.srm", "damaged.file", name)
    assert r.status == 1 and r.err.endswith("already exists on target card\n")
    write(tmp_path / "empty.srm", cards.blank())
    assert run("import", "empty.srm", "damaged.file", name).status == 0
    assert run("export", "damaged.file", "1", "again.mcs").status == 0
    assert run("check", "again.mcs").out == "again.mcs: ok\n"


def test_check_reports_an_active_save_without_a_name(run, tmp_path):
    card = sound_card()
    cards.add_save(card, [10], ("", "", ""))
    cards.add_save(card, [11], ("  ", "", "  "))
    cards.add_save(card, [12], ("", "", ""), deleted=True)
    write(tmp_path / "card.srm", card)
    r = run("check", "--json", "card.srm")
    assert (r.status, r.err) == (1, "")
    assert json.loads(r.out)["findings"] == [
        {"code": "empty-name", "slot": 11, "text": "slot 11: save has no name"},
        {"code": "empty-name", "slot": 12, "text": "slot 12: save has no name"}]
    # Repair has no name to give it.
    r = run("repair", "--yes", "card.srm")
    assert r.status == 1
    assert r.err == ("warning: slot 11: save has no name; left as it is\n"
                     "warning: slot 12: save has no name; left as it is\n"
                     "card.srm has nothing repair can mend safely; nothing changed\n")


def test_check_of_a_raw_save_finds_no_missing_name(run, tmp_path):
    write(tmp_path / "sound.srm", sound_card())
    assert run("export", "-t", "raw", "sound.srm", "4", "three.raw").status == 0
    assert run("check", "three.raw").out == "three.raw: ok\n"


def test_check_and_repair_of_a_dexdrive_file_cut_short(run, tmp_path):
    """Cut after 6 blocks, the file holds slots 1..5: the save 4 -> 2 -> 7
    lacks its last block, the deleted save in slot 6 is not judged."""
    cut = cards.gme(damaged_card())[:cards.GME_HEADER + 6 * cards.BLOCK]
    card = write(tmp_path / "cut.gme", cut)
    r = run("check", "cut.gme")
    assert (r.status, r.err) == (1, "")
    assert r.out == (
        "cut.gme: slot 1: directory checksum mismatch\n"
        "cut.gme: slot 4: chain loops back to slot 2 after 3 blocks\n"
        "cut.gme: slot 4: the file lacks the save's block in slot 7 (it holds 6 of 16 blocks)\n"
        "cut.gme: slot 12: deleted last block that no save reaches\n")
    r = run("repair", "--yes", "cut.gme")
    assert (r.status, r.out) == (1, "")
    assert r.err == ("Error: repair writes only whole card files; refusing to modify 'cut.gme', "
                     "which holds 6 of 16 blocks\n")
    assert card.read_bytes() == cut
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cut.gme", "home"]


def spawn(tmp_path, *args):
    return pexpect.spawn(QUORVIX, list(args), cwd=str(tmp_path), timeout=20, encoding="utf-8")


@pytest.mark.parametrize("answer,repaired", [("y", True), ("yes", True), ("n", False),
                                             ("", False), (None, False)])
def test_repair_question(tmp_path, answer, repaired):
    card = write(tmp_path / "card.srm", damaged_card())
    child = spawn(tmp_path, "repair", "card.srm")
    child.expect_exact(CHANGES.replace("\n", "\r\n") + "Repair card.srm? (y/n) ")
    if answer is None:
        child.sendeof()
    else:
        child.sendline(answer)
    if repaired:
        child.expect_exact("Repaired card.srm (2 change(s)); backup: card.srm.quorvix-bak")
    else:
        child.expect_exact("Error: repair cancelled; 'card.srm' unchanged")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 1  # a problem is left, or nothing was mended
    assert card.read_bytes() == bytes(mended_card() if repaired else damaged_card())
    assert (tmp_path / "card.srm.quorvix-bak").exists() == repaired


def test_undelete_restores_one_and_several_blocks(run, tmp_path):
    card = cards.blank()
    cards.add_save(card, [5], GONE, deleted=True)
    cards.add_save(card, [8, 2, 12], OTHER, deleted=True)
    path = write(tmp_path / "card.srm", card)

    r = run("undelete", "card.srm", "6")
    assert (r.status, r.out, r.err) == (
        0, "", "Restored BASLUS-00001GONE0001 (1 block(s)), 11 of 15 free\n")
    r = run("undelete", "card.srm", cards.save_name(OTHER))
    assert (r.status, r.out, r.err) == (
        0, "", "Restored BESLES-00002OTHER001 (3 block(s)), 11 of 15 free\n")

    expected = cards.blank()
    cards.add_save(expected, [5], GONE)
    cards.add_save(expected, [8, 2, 12], OTHER)
    assert path.read_bytes() == bytes(expected)
    assert run("check", "card.srm").out == "card.srm: ok\n"


def refused_cards():
    reused = cards.blank()
    cards.add_save(reused, [3, 4], GONE, deleted=True)
    cards.add_save(reused, [4], OTHER)
    taken = cards.blank()
    cards.add_save(taken, [3], GONE, deleted=True)
    cards.add_save(taken, [9], GONE)
    broken = cards.blank()
    cards.add_save(broken, [3, 4, 5], GONE, deleted=True)
    cards.set_frame(broken, 4, 0xA2)  # the middle block links nowhere
    return [
        (reused, "cannot undelete BASLUS-00001GONE0001: slot 5 now belongs to "
                 "BESLES-00002OTHER001; nothing changed"),
        (taken, "cannot undelete BASLUS-00001GONE0001: the active save in slot 10 has the same "
                "name; nothing changed"),
        (broken, "cannot undelete BASLUS-00001GONE0001: its chain ends at slot 5 before a last "
                 "block; nothing changed"),
    ]


@pytest.mark.parametrize("card,message", refused_cards(), ids=["reused", "name-taken", "broken"])
def test_undelete_refuses_and_leaves_the_card(run, tmp_path, card, message):
    path = write(tmp_path / "card.srm", card)
    r = run("undelete", "card.srm", "4")
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message}\n")
    assert path.read_bytes() == bytes(card)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["card.srm", "home"]


def test_undelete_refuses_a_card_behind_a_psv_header(run, tmp_path):
    card = cards.blank()
    cards.add_save(card, [3], GONE, deleted=True)
    path = write(tmp_path / "card.psx", cards.psx_card(card))
    r = run("undelete", "card.psx", "4")
    assert (r.status, r.err) == (1, "Error: undelete target must be a raw .srm/.mcd memory-card "
                                    "image (131072 bytes); refusing to modify 'card.psx'\n")
    assert path.read_bytes() == cards.psx_card(card)


DAMAGED_SAMPLES = {
    "Console Deleted (USA).mcd": ["slot 4: deleted last block that no save reaches"],
    "Cross Linked (USA).srm": ["slot 3: block is in the chains of slots 1 and 2",
                               "slot 6: chain loops back to slot 7 after 3 blocks"],
    "Other Tool (USA).mcd": ["header frame checksum is 0x00, should be 0x0E",
                             "slot 1: size field says 0 bytes; the chain has 2 blocks (16384 bytes)",
                             "slot 5: size field says 0 bytes; the chain has 1 block (8192 bytes)"],
    "Power Cut (USA).srm": ["slot 4: directory checksum mismatch",
                            "slot 7: middle block that no save reaches",
                            "slot 8: last block that no save reaches"],
    "Stale Header (USA).gme": [
        "the DexDrive header's copies of the directory (0x15, 0x25) disagree with the card"],
}


def test_the_damaged_samples(run, tmp_path):
    subprocess.run(samples_command("--damaged", str(tmp_path / "damaged")), check=True, timeout=60)
    names = sorted(p.name for p in (tmp_path / "damaged").iterdir())
    assert names == sorted(DAMAGED_SAMPLES)
    paths = [f"damaged/{name}" for name in names]
    r = run("check", *paths)
    assert (r.status, r.err) == (1, "")
    assert r.out == "".join(f"damaged/{name}: {line}\n"
                            for name in names for line in DAMAGED_SAMPLES[name])

    for path in paths:
        before = (tmp_path / path).read_bytes()
        r = run("repair", "--yes", path)
        cross_linked = "Cross Linked" in path
        assert r.status == (1 if cross_linked else 0), r.err
        changed = (tmp_path / path).read_bytes() != before
        assert changed != cross_linked
        assert (tmp_path / f"{path}.quorvix-bak").exists() == changed
    r = run("check", *paths)
    assert r.out == "".join(f"damaged/{name}: ok\n" if "Cross" not in name else
                            "".join(f"damaged/{name}: {line}\n" for line in DAMAGED_SAMPLES[name])
                            for name in names)

    r = run("undelete", "damaged/Console Deleted (USA).mcd", "BASLUS-97301GONE0002")
    assert (r.status, r.err) == (0, "Restored BASLUS-97301GONE0002 (2 block(s)), 12 of 15 free\n")

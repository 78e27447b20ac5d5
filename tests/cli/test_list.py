"""list, driven from outside: exact tables on stdout, warnings and errors on
stderr, and the order in which they appear."""

import os

import pytest

import cards
from conftest import ALSO_READ, OS_TEXT

MAGIC_WARNING = ("missing DexDrive header magic (headerless or zeroed header); "
                 "treating bytes 3904.. as the raw card")

BLANK_TABLE = (
    "┌──────┬──────┬───────┬────────┬────────┬──────┬────────┐\n"
    "│ Slot │ Save │ Title │ Region │ Blocks │ Size │ Status │\n"
    "├──────┼──────┼───────┼────────┼────────┼──────┼────────┤\n"
    "└──────┴──────┴───────┴────────┴────────┴──────┴────────┘\n"
    "Free slots: 15 of 15\n")

ONE_SAVE_TABLE = (
    "┌──────┬──────────────────────┬───────┬─────────┬────────┬─────────┬────────┐\n"
    "│ Slot │ Save                 │ Title │ Region  │ Blocks │    Size │ Status │\n"
    "├──────┼──────────────────────┼───────┼─────────┼────────┼─────────┼────────┤\n"
    "│    1 │ BASLUS-00001SAVE0001 │ Quest │ America │      1 │ 8.0 KiB │ active │\n"
    "└──────┴──────────────────────┴───────┴─────────┴────────┴─────────┴────────┘\n"
    "Free slots: 14 of 15\n")


def one_save_card():
    card = cards.blank()
    cards.add_save(card, [0], title=b"Quest")
    return card


def write(path, data):
    path.write_bytes(bytes(data))
    return path


def test_one_card_without_heading(run, tmp_path):
    card = cards.blank()
    cards.add_save(card, [0], title=b"Quest")
    cards.add_save(card, [1, 2, 3], ("BA", "SLUS-00001", "SAVE0002"), title=b"Map")
    cards.add_save(card, [5], ("BE", "SLES-00003", "EU000003"), title=b"Gone", deleted=True)
    cards.add_save(card, [7], ("BI", "SLPS-00002", "JP"), title="ＡＢＣｱ".encode("shift_jis"))
    write(tmp_path / "quest.srm", card)
    r = run("list", "quest.srm")
    assert (r.status, r.err) == (0, "")
    assert r.out == (
        "┌──────┬──────────────────────┬─────────┬─────────┬────────┬──────────┬─────────┐\n"
        "│ Slot │ Save                 │ Title   │ Region  │ Blocks │     Size │ Status  │\n"
        "├──────┼──────────────────────┼─────────┼─────────┼────────┼──────────┼─────────┤\n"
        "│    1 │ BASLUS-00001SAVE0001 │ Quest   │ America │      1 │  8.0 KiB │ active  │\n"
        "│    2 │ BASLUS-00001SAVE0002 │ Map     │ America │      3 │ 24.0 KiB │ active  │\n"
        "│    6 │ BESLES-00003EU000003 │ Gone    │ Europe  │      1 │  8.0 KiB │ deleted │\n"
        "│    8 │ BISLPS-00002JP       │ ＡＢＣｱ │ Japan   │      1 │  8.0 KiB │ active  │\n"
        "└──────┴──────────────────────┴─────────┴─────────┴────────┴──────────┴─────────┘\n"
        "Free slots: 9 of 15\n")


def test_two_cards_get_headings_in_command_line_order(run, tmp_path):
    write(tmp_path / "b.srm", cards.blank())
    write(tmp_path / "a.gme", cards.gme(one_save_card()))
    r = run("list", "b.srm", "a.gme")
    assert (r.status, r.err) == (0, "")
    assert r.out == "== b.srm ==\n" + BLANK_TABLE + "\n== a.gme ==\n" + ONE_SAVE_TABLE


def test_kind_follows_content_not_name(run, tmp_path):
    write(tmp_path / "raw.gme", one_save_card())
    write(tmp_path / "dex.srm", cards.gme(one_save_card()))
    r = run("list", "raw.gme", "dex.srm")
    assert (r.status, r.err) == (0, "")
    assert r.out == "== raw.gme ==\n" + ONE_SAVE_TABLE + "\n== dex.srm ==\n" + ONE_SAVE_TABLE


def damaged_card():
    card = one_save_card()
    card[3 * 128 + 127] ^= 0xFF      # slot 3's checksum
    cards.set_frame(card, 6, 0x52)   # slot 7: a middle block no save links to
    return card


def test_warnings_come_before_their_card_and_after_the_previous_table(run, tmp_path):
    write(tmp_path / "a.srm", cards.blank())
    write(tmp_path / "b.gme", cards.gme(damaged_card(), magic=False))
    warnings = (
        f"warning: b.gme: {MAGIC_WARNING}\n"
        "warning: b.gme: slot 3: directory checksum mismatch\n"
        "warning: b.gme: slot 7: orphaned link treated as free\n")

    r = run("list", "a.srm", "b.gme")
    assert r.status == 0
    assert r.err == warnings
    assert r.out == "== a.srm ==\n" + BLANK_TABLE + "\n== b.gme ==\n" + ONE_SAVE_TABLE

    # One pipe for both streams: each line reaches it as it is produced.
    merged = run("list", "a.srm", "b.gme", merged=True)
    assert merged.out == ("== a.srm ==\n" + BLANK_TABLE + warnings
                          + "\n== b.gme ==\n" + ONE_SAVE_TABLE)


def test_missing_second_card_stops_after_the_first(run, tmp_path):
    write(tmp_path / "a.srm", one_save_card())
    # Read, this card would print a warning.
    write(tmp_path / "c.gme", cards.gme(cards.blank(), magic=False))
    r = run("list", "a.srm", "missing.srm", "c.gme")
    assert r.status == 1
    assert r.out == "== a.srm ==\n" + ONE_SAVE_TABLE
    assert r.err == f"Error: reading missing.srm\n\nCaused by:\n    {OS_TEXT['not found']}\n"
    merged = run("list", "a.srm", "missing.srm", "c.gme", merged=True)
    assert merged.out == r.out + r.err


def test_directory_is_a_reading_error(run, tmp_path):
    (tmp_path / "cards").mkdir()
    r = run("list", "cards")
    assert (r.status, r.out) == (1, "")
    assert r.err == f"Error: reading cards\n\nCaused by:\n    {OS_TEXT['is a directory']}\n"


def test_unreadable_file(run, tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root reads every file")
    path = write(tmp_path / "locked.srm", cards.blank())
    path.chmod(0)
    r = run("list", "locked.srm")
    assert (r.status, r.out) == (1, "")
    assert r.err == f"Error: reading locked.srm\n\nCaused by:\n    {OS_TEXT['denied']}\n"


def no_mc_gme():
    data = bytearray(cards.gme(cards.blank()))
    data[3904:3906] = b"mc"
    return data


@pytest.mark.parametrize("content", [
    b"",
    bytes(cards.blank()) + b"\0",
    bytes(cards.blank())[:-1],
    b"MD" + bytes(cards.blank())[2:],
    no_mc_gme(),
    cards.gme(cards.blank()) + b"\0",
], ids=["empty", "131073", "131071", "no-MC", "gme-no-MC", "134977"])
def test_unsupported_format(run, tmp_path, content):
    write(tmp_path / "card.srm", cards.blank())
    write(tmp_path / "odd.bin", content)
    r = run("list", "card.srm", "odd.bin")
    assert r.status == 1
    assert r.out == "== card.srm ==\n" + BLANK_TABLE
    assert r.err == (
        "Error: unsupported card format for 'odd.bin': expected a .gme file (134976 bytes) "
        "or a raw memory-card image (.srm/.mcd; 131072 bytes starting with MC)" + ALSO_READ + "\n")


def test_control_characters_in_a_title_never_reach_the_terminal(run, tmp_path):
    card = cards.blank()
    # Shift_JIS passes ASCII controls through: an escape sequence, a bell, a
    # carriage return that would overwrite the row.
    cards.add_save(card, [0], title=b"A\x1b[2J\x07\rB")
    write(tmp_path / "evil.srm", card)
    r = run("list", "evil.srm")
    assert (r.status, r.err) == (0, "")
    row = r.out.splitlines()[3]
    assert row == "│    1 │ BASLUS-00001SAVE0001 │ A␛[2J␇␍B │ America │      1 │ 8.0 KiB │ active │"
    assert all(c == "\n" or " " <= c != "\x7f" for c in r.out)

"""delete, driven from outside: exact streams and statuses, and the card
byte-identical after every refusal."""


import pytest

import cards
from conftest import OS_TEXT, check_read_only_card_kept, is_temporary

NAME = ("BA", "SLUS-00001", "SAVE0001")
NAME_TEXT = cards.save_name(NAME)


def write(path, data):
    path.write_bytes(bytes(data))
    return path


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if is_temporary(p.name))


def test_delete_prints_only_the_warnings_after_the_change(run, tmp_path):
    card = cards.add_save(cards.blank(), [2, 3], NAME)
    card[9 * 128 + 50] ^= 0x01
    write(tmp_path / "card.srm", card)
    r = run("delete", "card.srm", "3")
    assert r.status == 0
    assert r.err == ("warning: slot 9: directory checksum mismatch\n"
                     f"Deleted {NAME_TEXT} (2 block(s)), 15 of 15 free\n")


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
    (cards.psx_card(cards.blank()), "1",
     "Error: delete target must be a raw .srm/.mcd memory-card image (131072 bytes); refusing to modify 'card.srm'\n"),
    (cards.mcs(cards.add_save(cards.blank(), [0], NAME), 0), "1",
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


def test_read_only_card_is_not_replaced(run, tmp_path):
    path = write(tmp_path / "card.srm", cards.add_save(cards.blank(), [0], NAME))
    path.chmod(0o444)
    before = path.read_bytes()
    r = run("delete", "card.srm", "1")
    check_read_only_card_kept(r, path, before)

"""rename, driven from outside: the card read back byte for byte (only the
name field of the save's first directory frame and that frame's checksum
change), every refusal with the card untouched, the warning for a name games
would not find, and the region swap."""

import pytest

import cards
from conftest import check_read_only_card_kept, is_temporary

SAVE = ("BA", "SLUS-00001", "SAVE0001")
OTHER = ("BE", "SLES-00002", "OTHER")
GONE = ("BA", "SLUS-00001", "GONE")
SAVE_TEXT = cards.save_name(SAVE)
WARNING = ("warning: {} does not look like a PS1 save name (region prefix and product code "
           "such as BASLUS-00892); games find saves by that name\n")
RULE = "must be 1 to 20 printable ASCII characters, not only spaces"


def card():
    """A two-block save with a title in slots 1 and 2 (both frames carry its
    name), a European save in slot 4, a deleted save in slot 6."""
    c = cards.blank()
    cards.add_save(c, [0, 1], SAVE, title=b"Quest", fill=0x10)
    cards.add_save(c, [3], OTHER, fill=0x20)
    cards.add_save(c, [5], GONE, deleted=True, fill=0x30)
    return bytes(c)


def renamed(data, slot, field):
    """`data` with the name field (bytes 10..29) of 0-based slot `slot`'s
    frame holding `field`, zero-padded, and the frame's checksum fixed."""
    c = bytearray(data)
    base = (slot + 1) * cards.FRAME
    c[base + 10:base + 30] = field.encode().ljust(20, b"\0")
    cards.fix_checksum(c, slot)
    return bytes(c)


RENAMES = [
    # (arguments after the card, slot renamed, its name field after, old name, new name, warned)
    (["1", "BESLES-00001SAVE0001"], 0, "BESLES-00001SAVE0001", SAVE_TEXT, "BESLES-00001SAVE0001",
     False),
    ([SAVE_TEXT, "BASLUS-00892"], 0, "BASLUS-00892", SAVE_TEXT, "BASLUS-00892", False),
    (["6", "BASLUS-00001BACK"], 5, "BASLUS-00001BACK", "BASLUS-00001GONE", "BASLUS-00001BACK",
     False),
    # Shown as the card reads the field back: region, product code, identifier,
    # each trimmed.
    (["1", "My save"], 0, "My save", SAVE_TEXT, "Mysave", True),
    (["1", "BESLES_00001X"], 0, "BESLES_00001X", SAVE_TEXT, "BESLES_00001X", True),
    (["--region", "europe", "1"], 0, "BESLUS-00001SAVE0001", SAVE_TEXT, "BESLUS-00001SAVE0001",
     False),
    (["1", "--region", "japan"], 0, "BISLUS-00001SAVE0001", SAVE_TEXT, "BISLUS-00001SAVE0001",
     False),
    (["--region", "america", "4"], 3, "BASLES-00002OTHER", "BESLES-00002OTHER",
     "BASLES-00002OTHER", False),
]


@pytest.mark.parametrize("args,slot,field,old,new,warned", RENAMES, ids=range(len(RENAMES)))
def test_rename(run, tmp_path, args, slot, field, old, new, warned):
    before = card()
    path = tmp_path / "card.srm"
    path.write_bytes(before)
    r = run("rename", "card.srm", *args)
    err = (WARNING.format(new) if warned else "") + f"Renamed {old} to {new} in card.srm\n"
    assert (r.status, r.out, r.err) == (0, "", err)
    assert path.read_bytes() == renamed(before, slot, field)
    assert not [p.name for p in tmp_path.iterdir() if is_temporary(p.name)]
    assert run("check", "card.srm").status == 0
    r = run("delete", "card.srm", new)  # the card finds the save by its new name
    assert r.status == 0, r.err


REFUSALS = [
    (["1", "BESLES-00002OTHER"], "save 'BESLES-00002OTHER' already exists on card"),
    (["4", "BASLUS-00001GONE"], "save 'BASLUS-00001GONE' already exists on card"),
    # Names compare as the card reads them, each part trimmed.
    (["1", "BESLES-00002OTHER   "], "save 'BESLES-00002OTHER' already exists on card"),
    (["1", ""], f"save name '' {RULE}"),
    (["1", "    "], f"save name '    ' {RULE}"),
    (["1", "BASLUS-00001SAVE00012"], f"save name 'BASLUS-00001SAVE00012' {RULE}"),
    (["1", "BASLUS-00001\u00e9"], f"save name 'BASLUS-00001\u00e9' {RULE}"),
    (["1", "BASLUS-00001\t"], f"save name 'BASLUS-00001\u2409' {RULE}"),
    (["3", "BASLUS-00001NEW"], "no save starts at slot 3"),
    (["16", "BASLUS-00001NEW"], "no save at slot '16': slots run 1..=15"),
    (["NOPE", "BASLUS-00001NEW"], "save 'NOPE' not found on card"),
    (["NOPE", "--region", "japan"], "save 'NOPE' not found on card"),
]


@pytest.mark.parametrize("args,message", REFUSALS, ids=range(len(REFUSALS)))
def test_refusals_leave_the_card_untouched(run, tmp_path, args, message):
    path = tmp_path / "card.srm"
    path.write_bytes(card())
    r = run("rename", "card.srm", *args)
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message}\n")
    assert path.read_bytes() == card()


def test_region_swap_refused_when_the_other_region_has_the_save(run, tmp_path):
    c = bytearray(card())
    cards.add_save(c, [9], ("BE",) + SAVE[1:], fill=0x40)
    path = tmp_path / "card.srm"
    path.write_bytes(bytes(c))
    r = run("rename", "--region", "europe", "card.srm", "1")
    assert (r.status, r.out, r.err) == (
        1, "", "Error: save 'BESLUS-00001SAVE0001' already exists on card\n")
    assert path.read_bytes() == bytes(c)


def test_read_only_card_is_not_replaced(run, tmp_path):
    path = tmp_path / "card.srm"
    path.write_bytes(card())
    path.chmod(0o444)
    r = run("rename", "card.srm", "1", "BESLES-00001SAVE0001")
    check_read_only_card_kept(r, path, card())

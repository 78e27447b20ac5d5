"""Cards that are not plain single files: a card reached through a symbolic
link is written through it (the file it leads to gets the new content, the
link stays), a card with other hard links is replaced under its own name
only, after a warning; and copy and install refuse a destination that is not
a regular file before asking anything. For every command that changes an
existing card."""

import os

import pytest

import cards
from conftest import SEP, WINDOWS, is_temporary, posix_only
from emulator_env import configure, snapshot, converse, card_with

NAME = ("BA", "SLUS-00001", "SAVE0001")
NAME_TEXT = cards.save_name(NAME)
QUEST = "Sample Quest (USA).srm"


def one_save():
    card = cards.blank()
    cards.add_save(card, [0], NAME, title=b"Quest")
    return bytes(card)


class Edit:
    """One command changing the existing card `card`, laid out in a working
    directory by a function of the test's root (whose home holds the
    settings) and that directory: its arguments, the card as its messages
    show it, the text before the place of the hard-link warning, the
    questions it asks (answered "y"), what follows, and the card's new
    content when it is known beforehand."""

    def __init__(self, card, args, shown, before="", steps=(), after="", new=None):
        self.card, self.args, self.shown = card, args, shown
        self.before, self.steps, self.after, self.new = before, list(steps), after, new


def delete_edit(root, d):
    (d / "card.srm").write_bytes(one_save())
    return Edit(d / "card.srm", ["delete", "card.srm", "1"], "card.srm",
                after=f"Deleted {NAME_TEXT} (1 block(s)), 15 of 15 free\n")


def import_edit(root, d):
    (d / "card.srm").write_bytes(bytes(cards.blank()))
    (d / "src.gme").write_bytes(cards.gme(one_save()))
    return Edit(d / "card.srm", ["import", "card.srm", "src.gme", NAME_TEXT], "card.srm",
                after=f"Imported {NAME_TEXT} (1 block(s), slot(s) 1) into card.srm\n")


def copy_edit(root, d):
    (d / "card.srm").write_bytes(card_with(1, 0x10))
    (d / "src.srm").write_bytes(card_with(2, 0x20))
    question = "Overwrite card.srm with src.srm? (y/n) "
    return Edit(d / "card.srm", ["copy", "src.srm", "card.srm"], "card.srm",
                steps=[(question, "y")],
                after=question + "y\nCopied src.srm to card.srm (2 save(s))\n",
                new=card_with(2, 0x20))


def install_edit(root, d):
    saves = d / "saves"
    saves.mkdir()
    configure(root, saves)
    card = saves / QUEST
    card.write_bytes(card_with(1, 0x10))
    src = "Sample Quest (USA).mcd"
    (d / src).write_bytes(card_with(3, 0x60))
    question = f"Overwrite {card} with {src}? (y/n) "
    return Edit(card, ["install", src], str(card),
                before=f"Matched {card} by game basename; skipping memory-card picker\n",
                steps=[(question, "y")],
                after=question + f"y\nInstalled {src} as {card} (backup: {card}.quorvix-bak)\n",
                new=card_with(3, 0x60))


EDITS = {"delete": delete_edit, "import": import_edit, "copy": copy_edit, "install": install_edit}


def new_content(tmp_path, edit_of):
    """The card's new content: given, or what the command makes of a plain
    copy of the same files."""
    ref = tmp_path / "reference"
    ref.mkdir()
    edit = edit_of(tmp_path, ref)
    if edit.new is not None:
        return edit.new
    status, transcript = converse(tmp_path, edit.args, edit.steps, cwd=ref)
    assert status == 0, transcript
    return edit.card.read_bytes()


def laid_out(tmp_path, command):
    """The command's files in tmp_path/work: its Edit, the card's old content
    and the content it should get."""
    new = new_content(tmp_path, EDITS[command])
    work = tmp_path / "work"
    work.mkdir()
    edit = EDITS[command](tmp_path, work)
    return edit, edit.card.read_bytes(), new


def temporaries(root):
    return sorted(str(p) for p in root.rglob("*") if is_temporary(p.name))


@posix_only("symbolic links")
@pytest.mark.parametrize("command", EDITS)
def test_a_linked_card_is_written_through_the_link(tmp_path, command):
    edit, old, new = laid_out(tmp_path, command)
    real = tmp_path / "elsewhere" / "real.srm"
    real.parent.mkdir()
    edit.card.rename(real)
    edit.card.symlink_to(real)

    status, transcript = converse(tmp_path, edit.args, edit.steps, cwd=tmp_path / "work")
    assert (status, transcript) == (0, edit.before + edit.after)
    assert edit.card.is_symlink() and os.readlink(edit.card) == str(real)
    assert real.read_bytes() == new
    if command == "install":
        backup = edit.card.with_name(edit.card.name + ".quorvix-bak")
        assert not backup.is_symlink() and backup.read_bytes() == old
    assert temporaries(tmp_path) == []


@posix_only("hard links made from the test")
@pytest.mark.parametrize("command", EDITS)
def test_a_hard_linked_card_is_replaced_under_its_own_name_after_a_warning(tmp_path, command):
    edit, old, new = laid_out(tmp_path, command)
    other = tmp_path / "other-link.srm"
    os.link(edit.card, other)

    status, transcript = converse(tmp_path, edit.args, edit.steps, cwd=tmp_path / "work")
    warning = f"warning: {edit.shown} has 1 other hard link(s); they keep the old content\n"
    assert (status, transcript) == (0, edit.before + warning + edit.after)
    assert edit.card.read_bytes() == new
    assert edit.card.stat().st_nlink == 1
    assert other.read_bytes() == old
    assert temporaries(tmp_path) == []


def make_fifo(path):
    os.mkfifo(path)


def make_directory(path):
    path.mkdir()


def make_dangling_link(path):
    path.symlink_to(path.parent / "nowhere.srm")


def make_link_to_a_fifo(path):
    os.mkfifo(path.parent / "pipe")
    path.symlink_to(path.parent / "pipe")


NOT_REGULAR = [
    pytest.param(make_fifo, id="fifo", marks=posix_only("FIFOs")),
    pytest.param(make_directory, id="directory"),
    pytest.param(make_dangling_link, id="dangling-link", marks=posix_only("symbolic links")),
    pytest.param(make_link_to_a_fifo, id="link-to-fifo", marks=posix_only("FIFOs")),
]


@pytest.mark.parametrize("make", NOT_REGULAR)
def test_copy_refuses_a_destination_that_is_not_a_regular_file(run, tmp_path, make):
    (tmp_path / "src.srm").write_bytes(card_with(1, 0x10))
    (tmp_path / "out").mkdir()
    # "out" is a directory, so the copy lands on out/src.srm.
    make(tmp_path / "out" / "src.srm")
    before = snapshot(tmp_path)
    r = run("copy", "src.srm", "out", stdin=b"y\n")
    assert (r.status, r.out, r.err) == (
        1, "", f"Error: out{SEP}src.srm is not a regular file; nothing changed\n")
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("make", NOT_REGULAR)
def test_install_refuses_a_target_that_is_not_a_regular_file(run, tmp_path, make):
    saves = tmp_path / "saves"
    saves.mkdir()
    configure(tmp_path, saves)
    target = saves / "Sample Hero (JPN).srm"
    shown = f"{saves}{SEP}{target.name}"
    make(target)
    (tmp_path / "Sample Hero (JPN).srm").write_bytes(card_with(1, 0x10))
    before = snapshot(tmp_path)
    r = run("install", "--new", "Sample Hero (JPN).srm", stdin=b"y\n")
    assert (r.status, r.out, r.err) == (
        1, "", "New-card target already exists; it will be backed up if confirmed\n"
               f"Error: {shown} is not a regular file; nothing changed\n")
    assert snapshot(tmp_path) == before


@pytest.mark.skipif(not WINDOWS, reason="the NUL device of Windows")
def test_copy_refuses_the_nul_device(run, tmp_path):
    (tmp_path / "src.srm").write_bytes(card_with(1, 0x10))
    before = snapshot(tmp_path)
    r = run("copy", "src.srm", "NUL")
    assert (r.status, r.out, r.err) == (1, "", "Error: NUL is not a regular file; nothing changed\n")
    assert snapshot(tmp_path) == before

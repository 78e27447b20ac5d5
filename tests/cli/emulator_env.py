"""Helpers shared by the setup, copy and install tests: an environment whose
HOME and XDG_CONFIG_HOME point into the test's own folder, the stored saves
directory, snapshots of a tree, and conversations on a pseudo-terminal."""

import io
import os

import pexpect

import cards
from conftest import QUORVIX


def environment(tmp_path):
    (tmp_path / "home").mkdir(exist_ok=True)
    env = dict(os.environ)
    env["HOME"] = str(tmp_path / "home")
    env["XDG_CONFIG_HOME"] = str(tmp_path / "home" / ".config")
    return env


def setting_file(tmp_path):
    return tmp_path / "home" / ".config" / "quorvixsavedir"


def configure(tmp_path, directory):
    f = setting_file(tmp_path)
    f.parent.mkdir(parents=True, exist_ok=True)
    f.write_text(f"{directory}\n")


def snapshot(root):
    return {str(p.relative_to(root)): p.read_bytes() if p.is_file() else None
            for p in sorted(root.rglob("*"))}


def converse(tmp_path, args, steps, cwd=None):
    """Runs quorvix on a pseudo-terminal, answering each expected prompt
    (None sends end of input). Returns the exit status and the whole
    terminal transcript, typed answers included, with LF line ends."""
    log = io.StringIO()
    child = pexpect.spawn(QUORVIX, list(args), cwd=str(cwd or tmp_path), env=environment(tmp_path),
                          timeout=20, encoding="utf-8")
    child.logfile_read = log
    for prompt, answer in steps:
        child.expect_exact(prompt)
        if answer is None:
            child.sendeof()
        else:
            child.sendline(answer)
    child.expect(pexpect.EOF)
    child.close()
    return child.exitstatus, log.getvalue().replace("\r\n", "\n")


def card_with(saves, fill):
    """A card with `saves` one-block saves, its data bytes varied by `fill`."""
    card = cards.blank()
    for k in range(saves):
        cards.add_save(card, [k], ("BA", f"SLUS-0000{k}", "SAVE"), fill=fill)
    return bytes(card)

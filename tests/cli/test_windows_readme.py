"""The README.txt of the Windows zip (packaging/README-windows.txt): short
lines of plain text, five example commands that run as written, and in the
Windows build the texts of the zip with Windows line ends."""

import os
import pathlib
import re
import shlex

import pytest

import cards
from conftest import QUORVIX, WINDOWS, posix_only

SOURCE = pathlib.Path(os.environ.get("QUORVIX_SOURCE", pathlib.Path(__file__).parents[2]))
README = SOURCE / "packaging" / "README-windows.txt"
SAMPLE = SOURCE / "samples" / "Sample Quest (USA).srm"


def examples():
    """Each example command line, as words: the indented lines that run
    quorvix.exe, split as cmd.exe splits them (double quotes group, a
    backslash is a plain character)."""
    found = []
    for line in README.read_text().splitlines():
        if not re.match(r"  quorvix\.exe [a-z]", line):
            continue
        lexer = shlex.shlex(line, posix=True)
        lexer.whitespace_split = True
        lexer.escape = ""
        found.append(list(lexer)[1:])
    return found


def test_lines_are_short_plain_text():
    text = README.read_bytes()
    assert text.isascii()
    assert b"\r" not in text  # the build gives the zip's copy its CR LF
    for number, line in enumerate(text.decode().splitlines(), 1):
        assert len(line) <= 78, f"line {number} is {len(line)} characters"


def test_it_tells_what_a_windows_user_needs():
    text = README.read_text()
    for words in ["RetroArch", "DuckStation", "Command Prompt", "PowerShell", SAMPLE.name]:
        assert words in text
    assert len(examples()) == 5
    assert all(":\\" in " ".join(words) for words in examples()), "every example has a Windows path"


@posix_only("the examples' Windows paths are plain file names on Linux, where they run")
def test_the_examples_run_as_written(run, tmp_path):
    # On Linux "D:\my.mcd" is one file name: every path of the examples is
    # made in the working directory under its whole name.
    (tmp_path / SAMPLE.name).write_bytes(SAMPLE.read_bytes())
    (tmp_path / "C:\\RetroArch-Win64\\saves\\Game.srm").write_bytes(bytes(cards.blank()))
    (tmp_path / "D:\\my.mcd").write_bytes(bytes(cards.blank()))
    (tmp_path / "D:\\old.gme").write_bytes(bytes(cards.gme(cards.blank())))
    (tmp_path / "C:\\Users\\you\\AppData\\Local\\DuckStation\\memcards").mkdir()
    for words in examples():
        r = run(*words)
        assert r.status == 0, (words, r.err)
    assert (tmp_path / "D:\\SCEVMC0.VMP").exists()
    listed = run("list", "--json", "D:\\my.mcd")
    assert "BASLUS-97101QUEST001" in listed.out


@pytest.mark.skipif(not WINDOWS, reason="the zip is made by the Windows build")
def test_the_zip_texts_have_windows_line_ends():
    staged = pathlib.Path(QUORVIX).parent / "zip"
    for name, source in [("README.txt", README), ("LICENSE.txt", SOURCE / "LICENSE"),
                         ("THIRD-PARTY-NOTICES.txt", SOURCE / "THIRD-PARTY-NOTICES.txt")]:
        text = (staged / name).read_bytes()
        assert text == source.read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"), name

"""The shell completions and the manual page: every command and option the
program's own help names is in each of them, the bash completion offers the
right candidates for typed prefixes, and the zsh and fish scripts and the
manual page pass their own tools' checks."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

from conftest import WINDOWS, command

SOURCE = pathlib.Path(os.environ.get("QUORVIX_SOURCE", pathlib.Path(__file__).parents[2]))
BASH = SOURCE / "completions" / "quorvix.bash"
ZSH = SOURCE / "completions" / "_quorvix"
FISH = SOURCE / "completions" / "quorvix.fish"
MAN = SOURCE / "doc" / "quorvix.1"

pytestmark = pytest.mark.skipif(WINDOWS, reason="the completions and the manual page are for Linux")


def help_text(*args):
    return subprocess.run(command(*args, "--help"), capture_output=True, text=True,
                          check=True).stdout


def subcommands():
    text = help_text()
    block = text.split("Subcommands:", 1)[1]
    return [m.group(1) for m in re.finditer(r"^  (\S+)\s", block, re.M)]


def options(subcommand):
    """Each option of the command as (short, long), from its help."""
    found = []
    for m in re.finditer(r"^  (?:(-\w),)?(--[\w-]+)", help_text(subcommand), re.M):
        found.append((m.group(1), m.group(2)))
    return found


def option_values(subcommand):
    """The values an option's help lists, as CLI11 shows them: FORMAT:{a,b}."""
    values = {}
    for m in re.finditer(r"^  (?:-\w,)?(--[\w-]+) \w+:\{([^}]*)\}", help_text(subcommand), re.M):
        values[m.group(1)] = m.group(2).split(",")
    return values


def bash_candidates(words, cwd=None):
    """What the bash completion offers with `words` typed (the last is the
    word being completed)."""
    script = (
        f"source {BASH}\n"
        f"COMP_WORDS=({' '.join(repr(w) for w in words)})\n"
        "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
        "_quorvix\n"
        'printf "%s\\n" "${COMPREPLY[@]}"\n')
    out = subprocess.run(["bash", "--norc", "-c", script], capture_output=True, text=True,
                         check=True, cwd=cwd).stdout
    return sorted(line for line in out.splitlines() if line)


def test_every_command_and_option_is_completed_and_documented():
    man = MAN.read_text()
    scripts = {path: path.read_text() for path in (BASH, ZSH, FISH)}
    for name in subcommands():
        for path, text in scripts.items():
            assert re.search(rf"\b{re.escape(name)}\b", text), f"{name} missing from {path.name}"
        assert f".Cm {name}" in man, f"{name} missing from the manual page"
        if name == "help":
            continue
        for short, long in options(name):
            if long == "--help":
                continue
            for path, text in scripts.items():
                assert long[2:] in text, f"{name} {long} missing from {path.name}"
                if short:
                    assert short[1:] in text, f"{name} {short} missing from {path.name}"
            assert f"Fl \\-{long[2:]}" in man or f"Fl -{long[2:]}" in man, \
                f"{name} {long} missing from the manual page"
        for long, values in option_values(name).items():
            for value in values:
                for path, text in scripts.items():
                    assert re.search(rf"\b{re.escape(value)}\b", text), \
                        f"{name} {long} value {value} missing from {path.name}"


@pytest.mark.parametrize("words, expected", [
    (["quorvix", ""], "commands"),
    (["quorvix", "con"], ["convert"]),
    (["quorvix", "--v"], ["--version"]),
    (["quorvix", "help", "ins"], ["install"]),
    (["quorvix", "install", "--"], ["--help", "--new"]),
    (["quorvix", "create", "-t", ""], ["gme", "mcx", "raw", "vgs", "vmp"]),
    (["quorvix", "convert", "--to", "v"], ["vgs", "vmp"]),
    (["quorvix", "export", "-t", ""], ["mcs", "psv", "psx", "raw"]),
    (["quorvix", "read-card", "-d", ""], ["auto", "dexdrive", "memcarduino", "ps1cardlink"]),
    (["quorvix", "write-card", "--port-slot", ""], ["1", "2"]),
])
def test_bash_offers_commands_options_and_values(words, expected):
    if expected == "commands":
        expected = sorted(subcommands())
    assert bash_candidates(words) == expected


def test_bash_offers_card_files_and_directories(tmp_path):
    for name in ["a.srm", "b.gme", "c.VMP", "notes.txt"]:
        (tmp_path / name).write_bytes(b"")
    (tmp_path / "cards").mkdir()
    assert bash_candidates(["quorvix", "list", ""], cwd=tmp_path) == ["a.srm", "b.gme", "c.VMP",
                                                                      "cards"]
    # A name typed that no card file has still completes to what is there.
    assert bash_candidates(["quorvix", "list", "no"], cwd=tmp_path) == ["notes.txt"]


def test_completion_files_are_what_their_table_gives():
    result = subprocess.run(["/usr/bin/python3", str(SOURCE / "tools" / "make_completions.py"),
                             "--check"], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_bash_completes_each_positional_by_its_kind(tmp_path):
    for name in ["a.srm", "out.png"]:
        (tmp_path / name).write_bytes(b"")
    # A save name or slot has nothing to complete; an output is any file.
    assert bash_candidates(["quorvix", "show", "a.srm", ""], cwd=tmp_path) == []
    assert bash_candidates(["quorvix", "icon", "a.srm", "1", "o"], cwd=tmp_path) == ["out.png"]
    assert bash_candidates(["quorvix", "icon", "-t", "gif", "a.srm", "1", "o"],
                           cwd=tmp_path) == ["out.png"]
    assert bash_candidates(["quorvix", "show", "--color", ""]) == ["always", "auto", "never"]
    # setup's DIR is a directory; --show is offered beside it.
    (tmp_path / "memcards").mkdir()
    assert bash_candidates(["quorvix", "setup", ""], cwd=tmp_path) == ["memcards"]
    assert bash_candidates(["quorvix", "setup", "--s"], cwd=tmp_path) == ["--show"]


@pytest.mark.skipif(shutil.which("zsh") is None, reason="zsh is not installed")
def test_zsh_script_parses():
    subprocess.run(["zsh", "-n", str(ZSH)], check=True)


@pytest.mark.skipif(shutil.which("fish") is None, reason="fish is not installed")
def test_fish_script_parses_and_offers_candidates():
    subprocess.run(["fish", "--no-execute", str(FISH)], check=True)
    out = subprocess.run(
        ["fish", "--no-config", "-c", f"source {FISH}; complete -C 'quorvix create --to v'"],
        capture_output=True, text=True, check=True).stdout
    assert sorted(line.split("\t")[0] for line in out.splitlines()) == ["vgs", "vmp"]
    out = subprocess.run(
        ["fish", "--no-config", "-c", f"source {FISH}; complete -C 'quorvix con'"],
        capture_output=True, text=True, check=True).stdout
    assert [line.split("\t")[0] for line in out.splitlines()] == ["convert"]


@pytest.mark.skipif(shutil.which("mandoc") is None, reason="mandoc is not installed")
def test_manual_page_passes_mandoc_lint():
    result = subprocess.run(["mandoc", "-Tlint", "-Wwarning", str(MAN)], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stdout + result.stderr

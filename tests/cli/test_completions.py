"""The shell completions and the manual page: they are what the program's
description of its command line gives, every command and option the
program's own help names is in each of them, a command or option added to the
program reaches each of them, the bash completion offers the right candidates
for typed prefixes, and the zsh and fish scripts and the manual page pass
their own tools' checks."""

import copy
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

import pytest

from conftest import QUORVIX, WINDOWS, command

SOURCE = pathlib.Path(os.environ.get("QUORVIX_SOURCE", pathlib.Path(__file__).parents[2]))
BASH = SOURCE / "completions" / "quorvix.bash"
ZSH = SOURCE / "completions" / "_quorvix"
FISH = SOURCE / "completions" / "quorvix.fish"
MAN = SOURCE / "doc" / "quorvix.1"
TOOLS = SOURCE / "tools"

pytestmark = pytest.mark.skipif(WINDOWS, reason="the completions and the manual page are for Linux")

sys.path.insert(0, str(TOOLS))
import make_completions  # noqa: E402
import make_manual  # noqa: E402

import cards  # noqa: E402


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


def bash_candidates(words, cwd=None, script=BASH, env=None):
    """What the bash completion offers with `words` typed (the last is the
    word being completed). It writes nothing to standard error."""
    script = (
        f"source {script}\n"
        f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)})\n"
        "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
        "_quorvix\n"
        'printf "%s\\n" "${COMPREPLY[@]}"\n')
    result = subprocess.run(["bash", "--norc", "-c", script], capture_output=True, text=True,
                            check=True, cwd=cwd, env=env)
    assert result.stderr == ""
    return sorted(line for line in result.stdout.splitlines() if line)


def assert_complete(commands, option_values, scripts, man):
    """Every command, option and fixed value in each script, and every command
    and option in the manual page. `commands` maps each command to its
    options as (short, long); `option_values` each (command, long) to its
    values."""
    for name, options in commands.items():
        for path, text in scripts.items():
            assert re.search(rf"\b{re.escape(name)}\b", text), f"{name} missing from {path}"
        assert f".Cm {name}" in man, f"{name} missing from the manual page"
        if name == "help":
            continue
        for short, long in options:
            if long == "--help":
                continue
            for path, text in scripts.items():
                assert long[2:] in text, f"{name} {long} missing from {path}"
                if short:
                    assert short[1:] in text, f"{name} {short} missing from {path}"
            assert f"Fl \\-{long[2:]}" in man or f"Fl -{long[2:]}" in man, \
                f"{name} {long} missing from the manual page"
    for (name, long), values in option_values.items():
        for value in values:
            for path, text in scripts.items():
                assert re.search(rf"\b{re.escape(value)}\b", text), \
                    f"{name} {long} value {value} missing from {path}"


def test_every_command_and_option_is_completed_and_documented():
    # From the help, not from the description the files are written from.
    commands = {name: options(name) for name in subcommands()}
    values = {(name, long): v for name in commands if name != "help"
              for long, v in option_values(name).items()}
    scripts = {path.name: path.read_text() for path in (BASH, ZSH, FISH)}
    assert_complete(commands, values, scripts, MAN.read_text())


@pytest.mark.parametrize("tool", ["make_completions.py", "make_manual.py"])
def test_generated_files_are_what_the_program_gives(tool):
    result = subprocess.run(["/usr/bin/python3", str(TOOLS / tool), "--check", QUORVIX],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def description():
    out = subprocess.run(command("--describe-cli"), capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def with_additions(described):
    """The description with an option of every shape added to export and a
    command of its own, as a new option or command would be."""
    changed = copy.deepcopy(described)
    export = next(c for c in changed["commands"] if c["name"] == "export")
    export["options"] += [
        {"short": "o", "long": "overwrite", "description": "Replace what is there",
         "value": None},
        {"short": None, "long": "into-dir", "description": "Where to write",
         "value": {"name": "DIR", "kind": "dir", "fixed": False, "values": []}},
        {"short": None, "long": "level", "description": "How hard",
         "value": {"name": "LEVEL", "kind": "text", "fixed": True, "values": ["low", "high"]}},
    ]
    changed["commands"].insert(1, {
        "name": "frobnicate", "description": "Frobnicate a card's saves",
        "options": [export["options"][0],
                    {"short": None, "long": "twice", "description": "Do it twice",
                     "value": None}],
        "positionals": [{"name": "CARD", "description": "", "kind": "card", "required": True,
                         "many": False}],
        "forms": []})
    return changed


def test_a_new_option_or_command_reaches_every_generated_file(tmp_path):
    changed = with_additions(description())
    surface = make_completions.Surface(changed)
    scripts = {"bash": make_completions.bash(surface), "zsh": make_completions.zsh(surface),
               "fish": make_completions.fish(surface)}
    man = make_manual.manual(MAN.read_text(), changed)
    commands = {c["name"]: [(f"-{o['short']}" if o["short"] else None, f"--{o['long']}")
                            for o in c["options"]] for c in changed["commands"]}
    values = {(c["name"], o["long"]): o["value"]["values"] for c in changed["commands"]
              for o in c["options"] if o["value"]}
    assert_complete(commands, values, scripts, man)
    # The new command has an entry with its about text, each new option one
    # with its help; the synopsis shows them.
    assert ".It Cm frobnicate Oo Fl \\-twice Oc Ar card\nFrobnicate a card's saves.\n" in man
    assert ".It Fl \\-level Ar level\n.Pq Cm export\nHow hard.\n" in man
    synopsis = "".join(synopsis_lines(man))
    assert ".Op Fl \\-name Ar name\n.Op Fl o\n.Op Fl \\-into-dir Ar dir\n" in synopsis
    assert ".Cm frobnicate\n.Op Fl \\-twice\n.Ar card\n" in synopsis

    # And the committed files are then out of date.
    program = tmp_path / "quorvix"
    program.write_text(f"#!/bin/sh\ncat '{tmp_path / 'described.json'}'\n")
    program.chmod(0o755)
    (tmp_path / "described.json").write_text(json.dumps(changed))
    for tool in ["make_completions.py", "make_manual.py"]:
        result = subprocess.run(["/usr/bin/python3", str(TOOLS / tool), "--check", str(program)],
                                capture_output=True, text=True)
        assert result.returncode == 1
        assert result.stderr.startswith(f"out of date (run tools/{tool}): ")


def test_bash_completes_a_new_options_values_by_kind(tmp_path):
    script = tmp_path / "quorvix.bash"
    script.write_text(make_completions.bash(make_completions.Surface(with_additions(description()))))
    (tmp_path / "saves").mkdir()
    (tmp_path / "a.srm").write_bytes(b"")
    assert bash_candidates(["quorvix", "export", "--into-dir", ""], cwd=tmp_path,
                           script=script) == ["saves"]
    assert bash_candidates(["quorvix", "export", "--level", "h"], script=script) == ["high"]
    # The value is not taken for a positional.
    assert bash_candidates(["quorvix", "export", "--into-dir", "saves", ""], cwd=tmp_path,
                           script=script) == ["a.srm", "saves"]


def synopsis_lines(man):
    """Each line of the manual page's synopsis, as its macro lines."""
    synopsis = man.split(".Sh SYNOPSIS", 1)[1].split(".Sh DESCRIPTION", 1)[0]
    return synopsis.split(".Nm\n")[1:]


def test_manual_synopsis_names_each_option_once_a_line():
    # Also when a usage form names an option in brackets of its own.
    changed = with_additions(description())
    export = next(c for c in changed["commands"] if c["name"] == "export")
    export["forms"] = ["[-t FORMAT] [--overwrite] CARD TARGET [OUTPUT]",
                       "--all [-t FORMAT] [-o] CARD [DIR]"]
    lines = [line for line in synopsis_lines(make_manual.manual(MAN.read_text(), changed))
             if line.startswith(".Cm export")]
    assert [line.count(".Op Fl o\n") for line in lines] == [1, 1]
    for line in synopsis_lines(MAN.read_text()) + lines:
        flags = re.findall(r"Fl (\S+)", line)
        assert len(flags) == len(set(flags)), line


def test_manual_page_refuses_what_the_program_does_not_have():
    described = description()
    man = MAN.read_text()
    for text, message in [
        (man.replace(".It Cm setup\n", ".It Cm frobnicate\n"),
         "COMMANDS describes \"frobnicate\", which the program does not have (remove its entry)"),
        (man.replace(".It Fl \\-list-ports\n", ".It Fl \\-frobnicate\n"),
         "OPTIONS describes \".It Fl \\-frobnicate\", which no command takes (remove its entry)"),
        (man.replace(".It Cm setup\n", ".It Cm setup\n.It Cm setup\n"),
         "COMMANDS has more entries for setup than it has usage forms (1)"),
        (man.replace(make_manual.END + "\n", ""), "the SYNOPSIS has lost its marker comments"),
    ]:
        with pytest.raises(make_manual.ManualError) as raised:
            make_manual.manual(text, described)
        assert str(raised.value) == message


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


def test_bash_completes_each_positional_by_its_kind(tmp_path):
    for name in ["a.srm", "out.png"]:
        (tmp_path / name).write_bytes(b"")
    # A save of a card that holds none has nothing to complete; an output is
    # any file.
    assert bash_candidates(["quorvix", "show", "a.srm", ""], cwd=tmp_path) == []
    assert bash_candidates(["quorvix", "icon", "a.srm", "1", "o"], cwd=tmp_path) == ["out.png"]
    assert bash_candidates(["quorvix", "icon", "-t", "gif", "a.srm", "1", "o"],
                           cwd=tmp_path) == ["out.png"]
    assert bash_candidates(["quorvix", "show", "--color", ""]) == ["always", "auto", "never"]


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


# Save names that a shell would run or split if it took them as code, a
# deleted save, and what the program prints for them.
EVIL = "BA$(touch x`y`'\"\\;"
SAVES = [("1", "BASLUS-00001SAVE0001", "Quest", False), ("2", EVIL, "Evil", False),
         ("3", "BASLUS 00002A B", None, False), ("4", "BASLUS-00003GONE", "Gone", True)]


@pytest.fixture
def saves_home(tmp_path):
    """A home directory holding "my card.srm" with SAVES, and the environment
    the shells complete in: quorvix on PATH, HOME that directory."""
    card = cards.blank()
    cards.add_save(card, [0], ("BA", "SLUS-00001", "SAVE0001"), title=b"Quest")
    cards.add_save(card, [1, 5], ("BA", "$(touch x", "`y`'\"\\;"), title=b"Evil")
    cards.add_save(card, [2], ("BA", "SLUS 00002", "A B"))
    cards.add_save(card, [3], ("BA", "SLUS-00003", "GONE"), title=b"Gone", deleted=True)
    (tmp_path / "my card.srm").write_bytes(bytes(card))
    (tmp_path / "notes.txt").write_text("not a card")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "quorvix").symlink_to(shutil.which(QUORVIX))
    env = dict(os.environ, PATH=f"{bin_dir}{os.pathsep}{os.environ['PATH']}",
               HOME=str(tmp_path), TERM="dumb")
    return tmp_path, env


def described(slot, name, title, deleted):
    tail = (f" \u2014 {title}" if title else "") + (" (deleted)" if deleted else "")
    return f"{slot}\t{name}{tail}", f"{name}\tslot {slot}{tail}"


def test_the_program_prints_a_cards_saves_for_the_completions(saves_home):
    home, _ = saves_home
    lines = [described(*save) for save in SAVES]
    expected = "".join(f"{slot_line}\n" for slot_line, _ in lines) + \
        "".join(f"{name_line}\n" for _, name_line in sorted(lines, key=lambda l: l[1]))
    result = subprocess.run(command("--complete-saves", str(home / "my card.srm")),
                            capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")
    assert sorted(result.stdout.splitlines()) == sorted(expected.splitlines())
    # Nothing at all, and success, for what is no card.
    for path in [home / "notes.txt", home / "missing.srm", home, "/dev/null"]:
        result = subprocess.run(command("--complete-saves", str(path)), capture_output=True)
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b""), path
    # Not in the help or in the description the completions are written from.
    assert "complete-saves" not in help_text()
    assert "complete-saves" not in json.dumps(description())


NAMES = [name for _, name, _, _ in SAVES]


@pytest.mark.parametrize("words, expected", [
    (["quorvix", "show", "'my card.srm'", ""], sorted(["1", "2", "3", "4"] + NAMES)),
    (["quorvix", "delete", "my\\ card.srm", "BA$"], [EVIL]),
    (["quorvix", "undelete", '"my card.srm"', "'BASLUS "], ["BASLUS 00002A B"]),
    (["quorvix", "show", "--color", "never", "~/my\\ card.srm", "BASLUS-0"],
     ["BASLUS-00001SAVE0001", "BASLUS-00003GONE"]),
    (["quorvix", "import", "x.srm", "my\\ card.srm", "3"], ["3"]),
    (["quorvix", "export", "-t", "psv", "my\\ card.srm", "1"], ["1"]),
    # The card is the positional before the save, and only a save position
    # completes saves.
    (["quorvix", "import", "my\\ card.srm", "x.srm", ""], []),
    (["quorvix", "show", "my\\ card.srm", "1", "BA"], []),
    (["quorvix", "show", "notes.txt", ""], []),
    (["quorvix", "show", "missing.srm", ""], []),
])
def test_bash_completes_the_saves_of_the_card_typed(saves_home, words, expected):
    home, env = saves_home
    assert bash_candidates(words, cwd=home, env=env) == expected
    assert not (home / "x").exists()


@pytest.mark.skipif(shutil.which("fish") is None, reason="fish is not installed")
def test_fish_completes_the_saves_of_the_card_typed(saves_home):
    home, env = saves_home

    def offered(line):
        out = subprocess.run(["fish", "--no-config", "-c", f"source {FISH}; complete -C {line}"],
                             capture_output=True, text=True, check=True, cwd=home, env=env)
        assert out.stderr == ""
        # The saves, which have descriptions; the card files fish offers at
        # every position of a command that takes a card have none.
        return sorted(line for line in out.stdout.splitlines() if "\t" in line)

    everything = sorted(line for save in SAVES for line in described(*save))
    assert offered(r"'quorvix show \'my card.srm\' '") == everything
    assert offered(r"'quorvix import -- x.srm ~/my\\ card.srm BA\$'") == \
        [described(*SAVES[1])[1]]
    assert offered(r"'quorvix delete --help my\\ card.srm 1 '") == []
    assert not (home / "x").exists()


def interactive(shell, setup, typed, env, cwd):
    """What an interactive `shell` shows after `setup` lines, `typed` and a
    Tab, up to the end of the edited line."""
    pexpect = pytest.importorskip("pexpect")
    child = pexpect.spawn(shell[0], shell[1:], env=env, cwd=str(cwd), encoding="utf-8",
                          timeout=10, dimensions=(40, 200))
    try:
        for line in setup + ["PS1='$ '", "echo READY"]:
            child.sendline(line)
        child.expect("READY\r\n")
        child.expect_exact("$ ")
        child.send(typed + "\t")
        child.sendline(" ; echo DONE")
        child.expect("DONE\r\n")
        return child.before
    finally:
        child.terminate(force=True)


@pytest.mark.skipif(shutil.which("zsh") is None, reason="zsh is not installed")
def test_zsh_completes_the_saves_of_the_card_typed(saves_home):
    home, env = saves_home
    setup = [f"fpath=({ZSH.parent} $fpath)", "autoload -U compinit", "compinit -u"]
    # The name inserted quoted as one word, never run; a tilde and a quoted
    # card name read as the shell reads them.
    shown = interactive(["zsh", "-f", "-i"], setup, "quorvix show ~/my\\ card.srm BA\\$", env,
                        home)
    assert "BA\\$\\(touch\\ x\\`y\\`\\'\\\"\\\\\\;" in shown
    shown = interactive(["zsh", "-f", "-i"], setup, "quorvix import x.srm 'my card.srm' BASLUS\\ ",
                        env, home)
    assert "BASLUS\\ 00002A\\ B" in shown
    assert not (home / "x").exists()


def test_bash_inserts_a_save_name_quoted(saves_home):
    home, env = saves_home
    shown = interactive(["bash", "--norc", "--noprofile", "-i"], [f"source {BASH}"],
                        "quorvix show 'my card.srm' BA$", env, home)
    assert "BA$\\(touch\\ x\\`y\\`\\'\\\"\\\\\\;" in shown
    assert not (home / "x").exists()

"""The command line itself: help, version, usage errors and exit statuses,
with the exact stream each text goes to."""

import re
import subprocess

import pytest

import cards
from conftest import OS_TEXT, command, posix_only

ABOUT = ("QUORVIX: PS1 memory cards (raw .srm/.mcd/.mcr, DexDrive .gme, VGS .mem/.vgs, .psx, "
         "PSP/Vita .VMP, PocketStation .mcx) and single saves (.mcs, raw, .psx/.mcb/.pda, PS3 .PSV)")
HINT = "Run with --help for more information.\n"

SUBCOMMANDS = [
    ("list", "List the saves of card files (raw .srm/.mcd/.mcr, .gme, .mem/.vgs, .psx, .VMP, .mcx) "
     "and single-save files (.mcs, raw, .psx/.mcb/.pda, .PSV)", "CARDS..."),
    ("browse", "Manage one or two cards in the terminal: copy, move, delete, rename, export",
     "[CARD] [CARD2]"),
    ("convert", "Convert a card file (raw, .gme, .mem/.vgs, .psx, .VMP, .mcx) to another container: "
     "raw .srm/.mcd, .gme, .vgs, .VMP or .mcx", "INPUT OUTPUT"),
    ("import", "Import a save from any card or single-save file into a card (raw, .gme, VGS, VMP or "
     "MCX)", "CARD SOURCE [TARGET]"),
    ("delete", "Delete a save from a card (raw, .gme, VGS, VMP or MCX) by slot number or save name",
     "CARD TARGET"),
    ("copy", "Copy an emulator card from its configured saves directory into this workspace",
     "SOURCE DEST"),
    ("setup", "Configure the RetroArch or DuckStation memory-card directory used by copy/install",
     "[DIR]"),
    ("install", "Install a raw card into the configured RetroArch or DuckStation directory",
     "SOURCE"),
    ("create", "Create a blank formatted memory card", "CARD"),
    ("show", "Show one save of a card, with its icon", "CARD TARGET"),
    ("icon", "Write a save's icon as a PNG or animated GIF picture", "CARD TARGET [OUTPUT]"),
    ("check", "Check card files for damage and report every problem", "FILES..."),
    ("repair", "Mend a card's checksums, size fields, stray frames and container data", "CARD"),
    ("undelete", "Bring back a save that a console or another tool deleted", "CARD TARGET"),
    ("comment", "Print or set the comment a DexDrive .gme file keeps for a save",
     "CARD TARGET [TEXT]"),
    ("rename", "Rename a save, or change only its region prefix (region swap)",
     "CARD TARGET [NEWNAME]"),
    ("export", "Export one save, or every save, of a card to single-save files (.mcs, .psv, ...)",
     "CARD [TARGET] [OUTPUT]"),
    ("split", "Split a card into one new card per game, named by game code as DuckStation names "
     "them", "CARD [DIR]"),
    ("merge", "Gather the saves of many card and single-save files onto as few new cards as they "
     "fit", "OUTPUT CARDS..."),
]


def check_program_help(text):
    lines = text.splitlines()
    assert lines[0] == ABOUT
    assert lines[1] == "Usage: quorvix [OPTIONS] SUBCOMMAND"
    assert re.search(r"^  -h,--help +\S", text, re.M)
    assert re.search(r"^  -V,--version +\S", text, re.M)
    listed = [m.group(1) for m in re.finditer(r"^  (\w+) +(.*)$", text, re.M)]
    assert listed == [name for name, _, _ in SUBCOMMANDS] + ["help"]
    for name, about, _ in SUBCOMMANDS:
        assert re.search(rf"^  {name} +{re.escape(about)}$", text, re.M)


def test_no_arguments_shows_help_as_a_usage_error(run):
    r = run()
    assert (r.status, r.out) == (2, "")
    check_program_help(r.err)


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["help"]])
def test_program_help_goes_to_stdout(run, args):
    r = run(*args)
    assert (r.status, r.err) == (0, "")
    check_program_help(r.out)
    assert r.out == run().err


@pytest.mark.parametrize("name,about,usage", SUBCOMMANDS)
def test_subcommand_help(run, name, about, usage):
    texts = set()
    for args in ([name, "--help"], [name, "-h"], ["help", name]):
        r = run(*args)
        assert (r.status, r.err) == (0, ""), args
        texts.add(r.out)
    assert len(texts) == 1
    text = texts.pop()
    lines = text.splitlines()
    assert lines[0] == about
    assert lines[1] == f"Usage: quorvix {name} [OPTIONS] {usage}".rstrip()
    assert "--version" not in text


def test_install_help_names_the_new_flag(run):
    r = run("install", "--help")
    assert re.search(
        r"^  -n,--new +Create a convention-named card instead of choosing an existing card "
        r"to overwrite$", r.out, re.M)


@pytest.mark.parametrize("args", [["-V"], ["--version"], ["--version", "list"]])
def test_version(run, args):
    r = run(*args)
    assert (r.status, r.out, r.err) == (0, "quorvix 0.2.1\n", "")


# Usage errors: status 2, nothing on stdout, the parser's message and the hint
# on stderr. The message must say what was wrong.
USAGE_ERRORS = [
    (["list"], "CARDS"),
    (["list", "-V", "a.srm"], "-V"),
    (["list", "a.srm", "-V"], "-V"),
    (["import", "card.srm"], "SOURCE"),
    (["convert", "in.gme"], "OUTPUT"),
    (["delete", "card.srm"], "TARGET"),
    (["delete", "card.srm", "3", "4"], "4"),
    (["rename", "card.srm", "1"], "NEWNAME or --region is required"),
    (["rename", "--region", "europe", "card.srm", "1", "BESLES-00001"],
     "give NEWNAME or --region, not both"),
    (["rename", "--region", "usa", "card.srm", "1"], "--region"),
    (["rename", "--region=", "card.srm", "1"], "--region"),
    (["rename", "card.srm"], "TARGET"),
    (["export", "card.srm"], "TARGET"),
    (["export", "--all", "card.srm", "3", "out.mcs"], "--all"),
    (["export", "--all=yes", "card.srm"], "all"),
    (["export", "-t", "gme", "card.srm", "1"], "--to"),
    (["convert", "--to", "psv", "in.gme", "out.psv"], "--to"),
    (["copy", "a"], "DEST"),
    (["setup", "saves", "extra"], "extra"),
    (["setup", "--show", "saves"], "--show"),
    (["install"], "SOURCE"),
    (["install", "--bogus", "card.srm"], "--bogus"),
    # The flag takes no value, not even the ones the parser would read as "on".
    (["install", "--new=yes", "card.srm"], "new"),
    (["install", "--new=true", "card.srm"], "new"),
    (["install", "card.srm", "--new="], "new"),
    (["frob"], "'frob'"),
    (["frob", "list", "a.srm"], "'frob'"),
    (["-x", "list", "a.srm"], "-x"),
    (["help", "frob"], "'frob'"),
    (["help", "list", "convert"], "convert"),
    # Wine hands a Windows program its arguments as UTF-16 with these bytes
    # replaced; the Windows unit tests pass an unpaired surrogate instead.
    pytest.param([b"list", b"caf\xe9.srm"], "UTF-8",
                 marks=posix_only("arguments reach Windows programs as UTF-16")),
    pytest.param([b"import", b"c.srm", b"s.gme", b"\xed\xa0\x80"], "UTF-8",  # an encoded surrogate
                 marks=posix_only("arguments reach Windows programs as UTF-16")),
]


@pytest.mark.parametrize("args,mentioned", USAGE_ERRORS)
def test_usage_errors(run, args, mentioned):
    r = run(*args)
    assert (r.status, r.out) == (2, "")
    assert r.err.endswith("\n" + HINT)
    assert mentioned in r.err.splitlines()[0]


def test_unknown_subcommand_never_reaches_a_handler(run, tmp_path):
    (tmp_path / "a.srm").write_bytes(cards.blank())
    r = run("lsit", "a.srm")
    assert (r.status, r.out) == (2, "")
    assert r.err == "the subcommand 'lsit' wasn't recognized\ndid you mean list?\n" + HINT


@pytest.mark.parametrize("args,meant", [
    (["lst", "a.srm"], "list"),
    (["xport", "a.srm", "1"], "export"),
    (["help", "setpu"], "setup"),
    (["Check", "a.srm"], "check"),
    (["read-crad", "COM3", "out.mcd"], "read-card"),
    (["port", "a.srm"], None),      # export and import are both two edits away
    (["frobnicate"], None),
])
def test_a_mistyped_command_is_told_the_one_it_likely_meant(run, args, meant):
    r = run(*args)
    word = args[1] if args[0] == "help" else args[0]
    suggestion = f"did you mean {meant}?\n" if meant else ""
    assert (r.status, r.out) == (2, "")
    assert r.err == f"the subcommand '{word}' wasn't recognized\n" + suggestion + HINT


@pytest.mark.parametrize("name", [name for name, _, _ in SUBCOMMANDS] + ["read-card", "write-card", "help"])
def test_every_positional_has_a_description(run, name):
    text = run(name, "--help").out
    block = text.split("Positionals:\n", 1)[1].split("\n\n", 1)[0]
    rows = [line for line in block.splitlines() if not line.startswith("    ")]
    assert rows
    for row in rows:
        # The value name, "..." and REQUIRED, then the description.
        assert re.match(r"^  [A-Z][A-Z0-9]*( \.\.\.)?( REQUIRED)? +[A-Z][a-z]", row), row


def test_paths_that_look_like_subcommands_or_options(run, tmp_path):
    for name in ("convert", "help", "-b.srm"):
        (tmp_path / name).write_bytes(cards.blank())
    r = run("list", "convert", "help", "--", "-b.srm")
    assert (r.status, r.err) == (0, "")
    assert [line for line in r.out.splitlines() if line.startswith("==")] == [
        "== convert ==", "== help ==", "== -b.srm =="]


def test_handler_error_is_reported_with_status_1(run):
    r = run("list", "missing.srm")
    assert (r.status, r.out) == (1, "")
    assert r.err == f"Error: reading missing.srm\n\nCaused by:\n    {OS_TEXT['not found']}\n"


@pytest.mark.parametrize("args", [["list", "a.srm"], ["--help"], ["-V"], ["help", "list"]])
def test_failed_write_to_stdout_is_an_error(run, tmp_path, args):
    (tmp_path / "a.srm").write_bytes(cards.blank())
    with open("/dev/full", "wb") as full:
        proc = subprocess.run(command(*args), stdout=full, stderr=subprocess.PIPE,
                              cwd=tmp_path, timeout=60)
    assert proc.returncode == 1
    assert proc.stderr.decode() == (
        "Error: writing standard output\n\nCaused by:\n    No space left on device\n")

"""setup: the saves-directory setting found, asked for through a real
pseudo-terminal and stored, or refused without a terminal; and the emulator
named from the directory's path."""

import io
import os

import pexpect
import pytest

from conftest import QUORVIX, SEP, native_path
from emulator_env import environment, setting_file, configure, snapshot, converse

PROMPT = "Enter your RetroArch or DuckStation PS1 memory-card directory: "
CHANGE = "Change the saves directory? (y/n) "


def shown_setting(tmp_path):
    """The configuration setting file as the program names it: the base from
    the environment as it is, joined with the program's separator."""
    return f"{setting_file(tmp_path).parent}{SEP}quorvixsavedir"
NOT_CONFIGURED = ("Error: no emulator saves directory configured; run 'quorvix setup DIR' to set "
                  "one\n")


def test_answer_is_stored_trimmed_and_reported(tmp_path, run):
    (tmp_path / "saves").mkdir()
    status, transcript = converse(tmp_path, ["setup"], [(PROMPT, "  saves \t")])
    stored = setting_file(tmp_path)
    saves = os.path.realpath(tmp_path / "saves")
    assert (status, transcript) == (0, PROMPT + "  saves \t\n"
                                    f"Saved saves directory to {stored}\n"
                                    f"RetroArch memory-card directory: {saves} (.srm)\n")
    # The base directory did not exist: it is created, and the relative
    # answer stored as the absolute path it names.
    assert stored.read_bytes() == f"{saves}\n".encode()

    again = run("setup")
    assert (again.status, again.out, again.err) == (0, "", f"RetroArch memory-card directory: {saves} (.srm)\n")


@pytest.mark.parametrize("answer,error", [
    ("", "Error: no directory given; nothing changed\n"),
    ("   ", "Error: no directory given; nothing changed\n"),
    (None, "Error: no directory given; nothing changed\n"),
    ("missing", "Error: not a directory: 'missing'; nothing changed\n"),
    (" card.srm ", "Error: not a directory: 'card.srm'; nothing changed\n"),
])
def test_unusable_answers_store_nothing(tmp_path, answer, error):
    (tmp_path / "card.srm").write_bytes(b"not a directory")
    environment(tmp_path)
    before = snapshot(tmp_path)
    status, transcript = converse(tmp_path, ["setup"], [(PROMPT, answer)])
    echoed = "" if answer is None else answer + "\n"
    assert (status, transcript) == (1, PROMPT + echoed + error)
    assert snapshot(tmp_path) == before


def test_stale_setting_asks_again_and_answer_goes_to_the_configuration_file(tmp_path):
    # The stale setting comes from the working directory; that file stays as it was.
    (tmp_path / ".quorvixsavedir").write_text("gone\n")
    (tmp_path / "new").mkdir()
    new = os.path.realpath(tmp_path / "new")
    status, transcript = converse(tmp_path, ["setup"], [(PROMPT, "new")])
    assert (status, transcript) == (0, PROMPT + "new\n"
                                    f"Saved saves directory to {setting_file(tmp_path)}\n"
                                    f"warning: {tmp_path / '.quorvixsavedir'} names gone and wins "
                                    "over the stored setting in this directory\n"
                                    f"RetroArch memory-card directory: {new} (.srm)\n")
    assert setting_file(tmp_path).read_text() == f"{new}\n"
    assert (tmp_path / ".quorvixsavedir").read_text() == "gone\n"


@pytest.mark.parametrize("answer", ["n", "", "no", None])
def test_configured_directory_is_shown_and_kept_unless_the_user_changes_it(tmp_path, answer):
    (tmp_path / "saves").mkdir()
    configure(tmp_path, tmp_path / "saves")
    before = snapshot(tmp_path)
    status, transcript = converse(tmp_path, ["setup"], [(CHANGE, answer)])
    echoed = "" if answer is None else answer + "\n"
    assert (status, transcript) == (
        0, f"RetroArch memory-card directory: {tmp_path / 'saves'} (.srm)\n" + CHANGE + echoed)
    assert snapshot(tmp_path) == before


def test_configured_directory_is_changed_on_yes(tmp_path):
    (tmp_path / "saves").mkdir()
    (tmp_path / "DuckStation" / "memcards").mkdir(parents=True)
    configure(tmp_path, tmp_path / "saves")
    new = tmp_path / "DuckStation" / "memcards"
    status, transcript = converse(tmp_path, ["setup"], [(CHANGE, "y"), (PROMPT, "DuckStation/memcards")])
    assert (status, transcript) == (
        0, f"RetroArch memory-card directory: {tmp_path / 'saves'} (.srm)\n" + CHANGE + "y\n"
           + PROMPT + "DuckStation/memcards\n"
           f"Saved saves directory to {setting_file(tmp_path)}\n"
           f"DuckStation memory-card directory: {new} (.mcd)\n")
    assert setting_file(tmp_path).read_text() == f"{new}\n"


@pytest.mark.parametrize("answer,error", [
    ("", "Error: no directory given; nothing changed\n"),
    (None, "Error: no directory given; nothing changed\n"),
    ("missing", "Error: not a directory: 'missing'; nothing changed\n"),
])
def test_a_change_without_a_usable_answer_keeps_the_setting(tmp_path, answer, error):
    (tmp_path / "saves").mkdir()
    configure(tmp_path, tmp_path / "saves")
    before = snapshot(tmp_path)
    status, transcript = converse(tmp_path, ["setup"], [(CHANGE, "yes"), (PROMPT, answer)])
    echoed = "" if answer is None else answer + "\n"
    assert (status, transcript) == (
        1, f"RetroArch memory-card directory: {tmp_path / 'saves'} (.srm)\n" + CHANGE + "yes\n"
           + PROMPT + echoed + error)
    assert snapshot(tmp_path) == before


def test_configured_directory_is_reported_without_a_terminal(run, tmp_path):
    (tmp_path / "saves").mkdir()
    configure(tmp_path, tmp_path / "saves")
    before = snapshot(tmp_path)
    r = run("setup", stdin=b"y\nelsewhere\n")
    assert (r.status, r.out, r.err) == (0, "", f"RetroArch memory-card directory: {tmp_path / 'saves'} (.srm)\n")
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("setting", [None, "gone", "\ufeffsaves"])
def test_refusal_without_terminal_when_nothing_usable_is_configured(run, tmp_path, setting):
    (tmp_path / "saves").mkdir()
    if setting is not None:
        configure(tmp_path, setting)
    before = snapshot(tmp_path)
    r = run("setup")
    assert (r.status, r.out, r.err) == (1, "", NOT_CONFIGURED)
    assert snapshot(tmp_path) == before


def test_working_directory_setting_wins(run, tmp_path):
    for name in ("local", "configured"):
        (tmp_path / name).mkdir()
    configure(tmp_path, "configured")
    (tmp_path / ".quorvixsavedir").write_bytes(b"  local  \r\nconfigured\n")
    r = run("setup")
    assert (r.status, r.err) == (0, "RetroArch memory-card directory: local (.srm)\n")


def test_unreadable_configuration_file_fails_setup(run, tmp_path):
    (tmp_path / "saves").mkdir()
    (tmp_path / ".quorvixsavedir").write_text("saves\n")
    setting_file(tmp_path).parent.mkdir(parents=True)
    setting_file(tmp_path).write_bytes(b"\xff\xfe\n")
    r = run("setup")
    assert (r.status, r.err) == (
        1, f"Error: reading {setting_file(tmp_path).parent}{SEP}quorvixsavedir\n\n"
           "Caused by:\n    stream did not contain valid UTF-8\n")


@pytest.mark.parametrize("directory,report", [
    ("DuckStation/memcards", "DuckStation memory-card directory: DuckStation/memcards (.mcd)"),
    ("emu/MemCards", "DuckStation memory-card directory: emu/MemCards (.mcd)"),
    ("duckstation-cards", "RetroArch memory-card directory: duckstation-cards (.srm)"),
    ("RetroArch/saves", "RetroArch memory-card directory: RetroArch/saves (.srm)"),
])
def test_emulator_follows_the_directory_path(run, tmp_path, directory, report):
    (tmp_path / directory).mkdir(parents=True)
    configure(tmp_path, directory)
    r = run("setup")
    assert (r.status, r.err) == (0, report + "\n")


def test_without_configuration_base_the_answer_goes_to_the_working_directory(tmp_path):
    (tmp_path / "saves").mkdir()
    env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_CONFIG_HOME")}
    log = io.StringIO()
    child = pexpect.spawn(QUORVIX, ["setup"], cwd=str(tmp_path), env=env, timeout=20, encoding="utf-8")
    child.logfile_read = log
    child.expect_exact(PROMPT)
    child.sendline("saves")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    assert log.getvalue().replace("\r\n", "\n") == (
        PROMPT + f"saves\nSaved saves directory to {tmp_path / '.quorvixsavedir'}\n"
        "RetroArch memory-card directory: saves (.srm)\n")
    assert (tmp_path / ".quorvixsavedir").read_bytes() == b"saves\n"


def converse_without_configuration_base(tmp_path, answer):
    env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_CONFIG_HOME")}
    log = io.StringIO()
    child = pexpect.spawn(QUORVIX, ["setup"], cwd=str(tmp_path), env=env, timeout=20, encoding="utf-8")
    child.logfile_read = log
    child.expect_exact(PROMPT)
    child.sendline(answer)
    child.expect(pexpect.EOF)
    child.close()
    return child.exitstatus, log.getvalue().replace("\r\n", "\n")


def test_a_link_at_the_working_directory_setting_is_replaced_not_followed(tmp_path):
    (tmp_path / "saves").mkdir()
    victim = tmp_path / "notes.txt"
    victim.write_bytes(b"someone else's file\n")
    (tmp_path / ".quorvixsavedir").symlink_to(victim)
    status, transcript = converse_without_configuration_base(tmp_path, "saves")
    assert (status, transcript) == (
        0, PROMPT + f"saves\nSaved saves directory to {tmp_path / '.quorvixsavedir'}\n"
        "RetroArch memory-card directory: saves (.srm)\n")
    assert not (tmp_path / ".quorvixsavedir").is_symlink()
    assert (tmp_path / ".quorvixsavedir").read_bytes() == b"saves\n"
    assert victim.read_bytes() == b"someone else's file\n"


def test_a_relative_answer_names_the_same_directory_from_elsewhere(tmp_path, run):
    (tmp_path / "saves").mkdir()
    (tmp_path / "elsewhere").mkdir()
    saves = os.path.realpath(tmp_path / "saves")
    status, _ = converse(tmp_path, ["setup"], [(PROMPT, "./saves/")])
    assert status == 0
    assert setting_file(tmp_path).read_text() == f"{saves}\n"
    r = run("setup", cwd=tmp_path / "elsewhere")
    assert (r.status, r.err) == (0, f"RetroArch memory-card directory: {saves} (.srm)\n")


@pytest.mark.parametrize("answer,stored", [
    ("~", "{home}"),
    ("~/memcards", "{home}/memcards"),
    ("~/./memcards/", "{home}/memcards"),
])
def test_a_leading_tilde_is_the_home_directory(tmp_path, answer, stored):
    home = tmp_path / "home"
    (home / "memcards").mkdir(parents=True)
    stored = stored.format(home=home)
    emulator = "DuckStation" if stored.endswith("memcards") else "RetroArch"
    extension = "mcd" if emulator == "DuckStation" else "srm"
    status, transcript = converse(tmp_path, ["setup"], [(PROMPT, answer)])
    assert (status, transcript) == (
        0, PROMPT + f"{answer}\nSaved saves directory to {setting_file(tmp_path)}\n"
           f"{emulator} memory-card directory: {stored} (.{extension})\n")
    assert setting_file(tmp_path).read_text() == f"{stored}\n"


# setup DIR: the answer given on the command line, with the interactive
# answer's checks and lines, on a terminal or not.

@pytest.mark.parametrize("typed", ["saves", " saves ", "./saves/"])
def test_setup_dir_stores_the_directory_without_asking(run, tmp_path, typed):
    (tmp_path / "saves").mkdir()
    (tmp_path / "old").mkdir()
    configure(tmp_path, tmp_path / "old")
    saves = native_path(os.path.realpath(tmp_path / "saves"))
    r = run("setup", typed)
    assert (r.status, r.out, r.err) == (0, "", f"Saved saves directory to {shown_setting(tmp_path)}\n"
                                               f"RetroArch memory-card directory: {saves} (.srm)\n")
    assert setting_file(tmp_path).read_text() == f"{saves}\n"
    again = run("setup")
    assert (again.status, again.err) == (0, f"RetroArch memory-card directory: {saves} (.srm)\n")


def test_setup_dir_asks_nothing_on_a_terminal(tmp_path):
    (tmp_path / "memcards").mkdir()
    configure(tmp_path, tmp_path)
    status, transcript = converse(tmp_path, ["setup", "memcards"], [])
    new = os.path.realpath(tmp_path / "memcards")
    assert (status, transcript) == (0, f"Saved saves directory to {setting_file(tmp_path)}\n"
                                       f"DuckStation memory-card directory: {new} (.mcd)\n")


@pytest.mark.parametrize("typed,error", [
    ("", "Error: no directory given; nothing changed\n"),
    ("  ", "Error: no directory given; nothing changed\n"),
    ("missing", "Error: not a directory: 'missing'; nothing changed\n"),
    ("card.srm", "Error: not a directory: 'card.srm'; nothing changed\n"),
])
def test_setup_dir_refuses_what_is_no_directory(run, tmp_path, typed, error):
    (tmp_path / "card.srm").write_bytes(b"not a directory")
    (tmp_path / "saves").mkdir()
    configure(tmp_path, "saves")
    before = snapshot(tmp_path)
    r = run("setup", typed)
    assert (r.status, r.out, r.err) == (1, "", error)
    assert snapshot(tmp_path) == before


def test_setup_dir_warns_of_a_working_directory_setting_that_wins(run, tmp_path):
    for name in ("local", "new"):
        (tmp_path / name).mkdir()
    (tmp_path / ".quorvixsavedir").write_text("local\n")
    new = native_path(os.path.realpath(tmp_path / "new"))
    r = run("setup", "new")
    assert (r.status, r.err) == (
        0, f"Saved saves directory to {shown_setting(tmp_path)}\n"
           f"warning: {native_path(tmp_path / '.quorvixsavedir')} names local and wins over the "
           "stored setting in this directory\n"
           f"RetroArch memory-card directory: {new} (.srm)\n")
    assert setting_file(tmp_path).read_text() == f"{new}\n"


# setup --show: the setting in effect and its file, on standard output;
# nothing is asked or written.

def test_show_prints_the_directory_and_its_file(run, tmp_path):
    (tmp_path / "DuckStation" / "memcards").mkdir(parents=True)
    configure(tmp_path, "DuckStation/memcards")
    before = snapshot(tmp_path)
    r = run("setup", "--show")
    assert (r.status, r.err) == (0, "")
    assert r.out == ("DuckStation memory-card directory: DuckStation/memcards (.mcd)\n"
                     f"Stored in {shown_setting(tmp_path)}\n")
    assert snapshot(tmp_path) == before


def test_show_names_the_working_directory_setting_when_it_wins(run, tmp_path):
    (tmp_path / "local").mkdir()
    configure(tmp_path, tmp_path)
    (tmp_path / ".quorvixsavedir").write_text("local\n")
    r = run("setup", "--show")
    assert (r.status, r.out, r.err) == (
        0, f"RetroArch memory-card directory: local (.srm)\n"
           f"Stored in {native_path(tmp_path / '.quorvixsavedir')}\n", "")


def test_show_warns_of_a_directory_that_is_gone(run, tmp_path):
    configure(tmp_path, "gone")
    r = run("setup", "--show")
    assert (r.status, r.err) == (0, "warning: gone is not a directory; copy and install will not use it\n")
    assert r.out == f"RetroArch memory-card directory: gone (.srm)\nStored in {shown_setting(tmp_path)}\n"


def test_show_without_a_setting_says_how_to_make_one(run, tmp_path):
    before = snapshot(tmp_path)
    r = run("setup", "--show")
    assert (r.status, r.out, r.err) == (1, "", NOT_CONFIGURED)
    assert snapshot(tmp_path) == before

"""Files that are far from what a card or a setting should be: files of
gigabytes (sparse, so the tests cost no disk), endless devices and pipes,
FIFOs. Each command reads only the start of such a file, refuses it quickly
and with its real length, and never dies of running out of memory: the
commands run under a 200 MB address-space limit where the build allows one
(a sanitizer's allocator reserves far more than that, and so does Wine)."""

import functools
import io
import os
import shutil
import subprocess

import pexpect
import pytest

import cards
from conftest import ALSO_READ, QUORVIX, SEP, command, is_temporary, posix_only
from emulator_env import environment, setting_file, configure, card_with
from test_list import BLANK_TABLE

GIB4 = 4 << 30
LIMIT = ["prlimit", "--as=200000000"]
UNSUPPORTED = ("unsupported card format for '{}': expected a .gme file (134976 bytes) or a raw "
               "memory-card image (.srm/.mcd; 131072 bytes starting with MC)" + ALSO_READ)
NOT_GME = "not a DexDrive .gme file: expected 134976 bytes, found {}"
BAD_SOURCE = ("source must be a DexDrive .gme file (134976 bytes) or a raw memory-card image "
              "(.srm/.mcd; 131072 bytes starting with MC)" + ALSO_READ + ": found {} bytes in '{}'")
RAW_SOURCE = "{} source must be a raw .srm/.mcd memory-card image (131072 bytes starting with MC)"
RAW_TARGET = ("{} target must be a raw .srm/.mcd memory-card image (131072 bytes); "
              "refusing to modify '{}'")
SAVE = cards.save_name(("BA", "SLUS-00001", "SAVE0001"))


@functools.cache
def memory_limit():
    """The prefix that runs a command under the address-space limit, or
    nothing where the build cannot start under it."""
    if shutil.which("prlimit") is None:
        return []
    try:
        probe = subprocess.run([*LIMIT, *command("--version")], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return []
    return LIMIT if probe.returncode == 0 else []


class Run:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout.decode("utf-8", "replace")
        self.err = proc.stderr.decode("utf-8", "replace")


def limited(tmp_path, *args, stdin=subprocess.DEVNULL):
    """Runs quorvix in tmp_path under the memory limit; a command that hangs
    fails the test after a minute (Wine may take seconds to start)."""
    proc = subprocess.run([*memory_limit(), *command(*args)], stdin=stdin, capture_output=True,
                          cwd=tmp_path, env=environment(tmp_path), timeout=60)
    return Run(proc)


def sparse(path, size, start=b""):
    path.write_bytes(start)
    os.truncate(path, size)
    return path


def temporaries(root):
    return [str(p) for p in root.rglob("*") if is_temporary(p.name)]


@pytest.mark.parametrize("args,error", [
    (["list", "huge.gme"], UNSUPPORTED.format("huge.gme")),
    (["convert", "huge.gme", "out.srm"], NOT_GME.format(GIB4)),
    (["import", "card.srm", "huge.gme", SAVE], BAD_SOURCE.format(GIB4, "huge.gme")),
    (["import", "huge.gme", "src.gme", SAVE], RAW_TARGET.format("import", "huge.gme")),
    (["delete", "huge.gme", "1"], RAW_TARGET.format("delete", "huge.gme")),
    (["copy", "huge.gme", "out.srm"], RAW_SOURCE.format("copy")),
    (["install", "huge.gme"], RAW_SOURCE.format("install")),
], ids=["list", "convert", "import-source", "import-target", "delete", "copy", "install"])
def test_file_of_gigabytes_is_refused_with_its_real_length(tmp_path, args, error):
    # It starts like a DexDrive file, so that nothing but its length is wrong.
    sparse(tmp_path / "huge.gme", GIB4, bytes(cards.gme(cards.blank()))[:134976])
    (tmp_path / "card.srm").write_bytes(cards.blank())
    (tmp_path / "src.gme").write_bytes(cards.gme(cards.blank()))
    r = limited(tmp_path, *args)
    assert (r.status, r.out, r.err) == (1, "", f"Error: {error}\n")
    assert (tmp_path / "card.srm").read_bytes() == cards.blank()
    assert os.path.getsize(tmp_path / "huge.gme") == GIB4
    assert not (tmp_path / "out.srm").exists()
    assert temporaries(tmp_path) == []


@posix_only("a Unix device")
@pytest.mark.parametrize("args,error", [
    (["list", "/dev/zero"], UNSUPPORTED.format("/dev/zero")),
    (["convert", "/dev/zero", "out.srm"], NOT_GME.format(134977)),
    (["import", "card.srm", "/dev/zero", SAVE], BAD_SOURCE.format(134977, "/dev/zero")),
], ids=["list", "convert", "import-source"])
def test_endless_device_is_read_one_byte_past_the_longest_card(tmp_path, args, error):
    (tmp_path / "card.srm").write_bytes(cards.blank())
    r = limited(tmp_path, *args)
    assert (r.status, r.out, r.err) == (1, "", f"Error: {error}\n")
    assert (tmp_path / "card.srm").read_bytes() == cards.blank()
    assert not (tmp_path / "out.srm").exists()


@posix_only("/dev/stdin")
@pytest.mark.parametrize("content", [cards.blank(), cards.gme(cards.blank())], ids=["raw", "gme"])
@pytest.mark.parametrize("how", ["redirected file", "pipe"])
def test_standard_input_is_a_card(tmp_path, content, how):
    card = tmp_path / "card"
    card.write_bytes(content)
    with open(card, "rb") as f:
        if how == "redirected file":
            r = limited(tmp_path, "list", "/dev/stdin", stdin=f)
        else:
            cat = subprocess.Popen(["cat"], stdin=f, stdout=subprocess.PIPE)
            r = limited(tmp_path, "list", "/dev/stdin", stdin=cat.stdout)
            cat.stdout.close()
            cat.wait()
    assert (r.status, r.out, r.err) == (0, BLANK_TABLE, "")


@posix_only("/dev/stdin")
def test_endless_pipe_is_read_only_to_the_bound(tmp_path):
    endless = subprocess.Popen(["cat", "/dev/zero"], stdout=subprocess.PIPE)
    try:
        r = limited(tmp_path, "list", "/dev/stdin", stdin=endless.stdout)
    finally:
        endless.stdout.close()
        endless.kill()
        endless.wait()
    assert (r.status, r.out, r.err) == (1, "", f"Error: {UNSUPPORTED.format('/dev/stdin')}\n")


@posix_only("FIFOs")
@pytest.mark.parametrize("content", [cards.blank(), cards.gme(cards.blank())], ids=["raw", "gme"])
def test_fifo_whose_writer_waits_is_read_as_its_card(tmp_path, content):
    """A FIFO is no card kept as it stands: it is read whole, as every
    command reads it, from the writer waiting for a reader."""
    card = tmp_path / "card"
    card.write_bytes(content)
    fifo = tmp_path / "card.fifo"
    os.mkfifo(fifo)
    writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", str(card), str(fifo)],
                              stderr=subprocess.PIPE)
    try:
        r = limited(tmp_path, "list", str(fifo))
    finally:
        writer.wait(timeout=30)
    assert (r.status, r.out, r.err) == (0, BLANK_TABLE, "")
    assert writer.returncode == 0, writer.stderr.read()


# --- Setting files -----------------------------------------------------------

def working_setting(tmp_path):
    return tmp_path / ".quorvixsavedir"


def make_setting(path, kind):
    path.parent.mkdir(parents=True, exist_ok=True)
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "long first line":
        path.write_bytes(b"a" * 70000 + b"\n")
    else:  # gigabytes whose first line names a directory
        sparse(path, GIB4, b"local\n")


CAUSE = {"fifo": "not a regular file", "long first line": "first line longer than 65536 bytes"}


@posix_only("FIFOs")
@pytest.mark.parametrize("kind", ["fifo", "long first line", "gigabytes"])
def test_working_directory_setting_file_that_is_no_plain_line(tmp_path, kind):
    for d in ("local", "configured"):
        (tmp_path / d).mkdir()
    configure(tmp_path, "configured")
    make_setting(working_setting(tmp_path), kind)
    r = limited(tmp_path, "setup")
    # A fault of this file is ignored; its first line counts, however long the file.
    shown = "local" if kind == "gigabytes" else "configured"
    assert (r.status, r.out, r.err) == (0, "", f"RetroArch memory-card directory: {shown} (.srm)\n")


@posix_only("FIFOs")
@pytest.mark.parametrize("kind", ["fifo", "long first line", "gigabytes"])
def test_configuration_setting_file_that_is_no_plain_line(tmp_path, kind):
    (tmp_path / "local").mkdir()
    make_setting(setting_file(tmp_path), kind)
    r = limited(tmp_path, "setup")
    if kind == "gigabytes":
        assert (r.status, r.err) == (0, "RetroArch memory-card directory: local (.srm)\n")
        return
    assert (r.status, r.out, r.err) == (
        1, "", f"Error: reading {setting_file(tmp_path)}\n\nCaused by:\n    {CAUSE[kind]}\n")


QUEST = "Sample Quest (USA).srm"


@posix_only("FIFOs")
@pytest.mark.parametrize("where", ["working directory", "configuration"])
@pytest.mark.parametrize("args,after_lookup", [
    (["copy", QUEST, "out.srm"], None),
    (["install", "--new", "New Game (USA).srm"], "cannot confirm install without a terminal"),
], ids=["copy", "install"])
def test_fifo_setting_file_stops_neither_copy_nor_install(tmp_path, where, args, after_lookup):
    saves = tmp_path / "saves"
    saves.mkdir()
    (saves / QUEST).write_bytes(card_with(2, 0x10))
    (tmp_path / "New Game (USA).srm").write_bytes(card_with(1, 0x20))
    if where == "working directory":
        configure(tmp_path, saves)
        os.mkfifo(working_setting(tmp_path))
    else:
        setting_file(tmp_path).parent.mkdir(parents=True)
        os.mkfifo(setting_file(tmp_path))
    r = limited(tmp_path, *args)
    if where == "configuration":
        assert (r.status, r.err) == (
            1, f"Error: reading {setting_file(tmp_path)}\n\nCaused by:\n    not a regular file\n")
    elif after_lookup is None:
        assert (r.status, r.err) == (0, f"Copied {saves}{SEP}{QUEST} to out.srm (2 save(s))\n")
    else:
        assert (r.status, r.err) == (1, f"Error: {after_lookup}\n")


# --- Backups -----------------------------------------------------------------

def test_card_of_gigabytes_is_neither_backed_up_nor_overwritten(tmp_path):
    """A backup holds the old bytes exactly, and only the start of such a file
    is read, so the overwrite is refused."""
    saves = tmp_path / "saves"
    saves.mkdir()
    card = sparse(saves / QUEST, GIB4, b"MC")
    configure(tmp_path, saves)
    (tmp_path / QUEST).write_bytes(card_with(1, 0x20))
    question = f"Overwrite {card} with {QUEST}? (y/n) "

    log = io.StringIO()
    prefix = memory_limit()
    args = [*prefix[1:], QUORVIX, "install", QUEST] if prefix else ["install", QUEST]
    child = pexpect.spawn(prefix[0] if prefix else QUORVIX, args, cwd=str(tmp_path),
                          env=environment(tmp_path), timeout=20, encoding="utf-8")
    child.logfile_read = log
    child.expect_exact(question)
    child.sendline("y")
    child.expect(pexpect.EOF)
    child.close()
    assert (child.exitstatus, log.getvalue().replace("\r\n", "\n")) == (
        1, f"Matched {card} by game basename; skipping memory-card picker\n" + question + "y\n"
           f"Error: reading {card} for backup\n\nCaused by:\n"
           f"    {GIB4} bytes, larger than any memory-card file; not backing it up\n")
    assert os.path.getsize(card) == GIB4
    assert sorted(p.name for p in saves.iterdir()) == [QUEST]
    assert temporaries(tmp_path) == []

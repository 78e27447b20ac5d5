"""Shared fixtures for the command-line tests: the binary under test and a
fresh working directory per test."""

import os
import pathlib
import re
import shlex
import stat
import subprocess

import pexpect
import pytest

QUORVIX = os.environ.get("QUORVIX", "quorvix")
SAMPLES = os.environ.get("QUORVIX_SAMPLES", "quorvix-samples")
# A command that runs the binaries, for the Windows build under Wine:
# "env WINEPREFIX=... sh cmake/wine-run.sh". Empty for a native build.
RUNNER = shlex.split(os.environ.get("QUORVIX_RUNNER", ""))
WINDOWS = QUORVIX.lower().endswith(".exe")


def command(*args):
    """The command line that runs quorvix with these arguments."""
    return [*RUNNER, QUORVIX, *args]


# The system's words for the errors the tests provoke. For the Windows build
# these are Wine's texts for the Windows error codes; Windows itself words
# them differently ("The system cannot find the file specified.").
if WINDOWS:
    OS_TEXT = {
        "not found": "File not found.",
        "path not found": "Path not found.",
        "denied": "Access denied.",
        "is a directory": "Access denied.",  # a directory cannot be opened as a file
    }
else:
    OS_TEXT = {
        "not found": "No such file or directory",
        "path not found": "No such file or directory",
        "denied": "Permission denied",
        "is a directory": "Is a directory",
    }

# What a refusal of a file that is no format quorvix reads says after the two
# formats it always named.
ALSO_READ = ("; also read: a VGS card (.mem/.vgs), a PSX card (.psx), a VMP card (.vmp), an MCX "
             "card (.mcx), an MCS save (.mcs), a raw save (blocks of 8192 bytes starting with SC), "
             "a PSX save (.psx/.mcb/.mcx/.pda) or a PSV save (.psv)")

# A temporary file's name, where the file system cannot make one without a
# name (and on Windows): what a command must never leave behind.
TEMPORARY = re.compile(r"\.quorvix-tmp-[A-Za-z0-9]{6}")


def is_temporary(name):
    return TEMPORARY.fullmatch(name) is not None


# What the program puts between a directory and a name it joins to it.
SEP = "\\" if WINDOWS else "/"

# For tests of POSIX matters (symbolic links, bytes that are not UTF-8 in an
# argument); the reason says what stands in for them on Windows.
def created_blank(run, tmp_path):
    """The formatted card quorvix writes new cards on, as `create` writes it."""
    assert run("create", "blank.mcd").status == 0
    data = (tmp_path / "blank.mcd").read_bytes()
    (tmp_path / "blank.mcd").unlink()
    return data


def posix_only(reason):
    return pytest.mark.skipif(WINDOWS, reason=reason)


# What can already stand at an output's name; every one is refused.
EXISTING_KINDS = [
    "file", "empty", "directory",
    pytest.param("dangling-link", marks=posix_only("Wine shows a dangling POSIX link as no file"))]


def place_existing(path, kind):
    """Puts `kind` (one of EXISTING_KINDS) at `path`."""
    if kind == "file":
        path.write_bytes(b"precious")
    elif kind == "empty":
        path.write_bytes(b"")
    elif kind == "directory":
        path.mkdir()
    else:
        path.symlink_to("nowhere")


def place_output(path, kind, itself):
    """The output of a test of outputs that exist: the command's own input
    `itself` for the kind "itself", else `path` with `kind` (one of
    EXISTING_KINDS) put there."""
    if kind == "itself":
        return itself
    place_existing(path, kind)
    return path


def check_existing_kept(path, kind):
    """`path` still holds what place_existing put there."""
    if kind in ("file", "empty"):
        assert path.read_bytes() == (b"precious" if kind == "file" else b"")
    if kind == "directory":
        assert list(path.iterdir()) == []
    if kind == "dangling-link":
        assert os.readlink(path) == "nowhere"
    # "itself" is checked by the caller: the input it read is unchanged.


def check_read_only_card_kept(r, path, before):
    """A command that changes a card in place ended with the refusal to
    replace the read-only card at `path`, which keeps `before`, its mode and
    no temporary file beside it."""
    assert r.status == 1
    assert r.err == (f"Error: writing {path.name}\n\nCaused by:\n"
                     f"    0: failed to persist temporary file: {OS_TEXT['denied']}\n"
                     f"    1: {OS_TEXT['denied']}\n")
    assert path.read_bytes() == before
    assert stat.S_IMODE(path.stat().st_mode) == 0o444
    assert [p.name for p in path.parent.iterdir() if p.name.startswith(".tmp")] == []


def native_path(path):
    """An absolute path as the program sees it: under Wine, the Unix root is
    drive Z: and components are separated by backslashes."""
    if WINDOWS:
        return "Z:" + str(path).replace("/", "\\")
    return str(path)


def samples_command(*args):
    """The command line that runs quorvix-samples with these arguments."""
    return [*RUNNER, SAMPLES, *args]


# Kept for test_windows_console.py before the fixture below replaces it.
REAL_SPAWN = pexpect.spawn


@pytest.fixture(autouse=True)
def _no_pseudo_terminal_under_windows(monkeypatch):
    """Under Wine a pseudo-terminal becomes a Windows console that redraws
    what the program writes (cursor and erase sequences, CR CR LF), so the
    exact transcripts of the terminal tests cannot match; they skip there,
    and test_windows_console.py answers the questions on that console."""
    if WINDOWS:
        def spawn(*args, **kwargs):
            pytest.skip("exact pseudo-terminal transcripts; see test_windows_console.py")
        monkeypatch.setattr(pexpect, "spawn", spawn)


class Run:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout.decode("utf-8", "replace")
        self.err = (proc.stderr or b"").decode("utf-8", "replace")


@pytest.fixture
def run(tmp_path, monkeypatch):
    """Runs quorvix in tmp_path with standard input redirected (no terminal)
    and HOME/XDG_CONFIG_HOME pointed into tmp_path."""
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ)
    env["HOME"] = str(home)
    env["XDG_CONFIG_HOME"] = str(home / ".config")

    def _run(*args, stdin=b"", cwd=None, extra_env=None, merged=False):
        """With merged=True, standard error goes into the same pipe as
        standard output (all text in .out), which shows the order in which
        the lines were written."""
        e = dict(env)
        if extra_env:
            e.update(extra_env)
        for _ in range(2):
            proc = subprocess.run(command(*args), input=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                                  cwd=cwd or tmp_path, env=e, timeout=60)
            # quorvix prints every failure. Under Wine a loaded machine now
            # and then fails a start silently with status 1, before the
            # program runs: that start is tried once more.
            if not (WINDOWS and proc.returncode == 1 and not proc.stdout and not proc.stderr):
                break
        return Run(proc)

    return _run

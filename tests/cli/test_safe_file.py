"""Faults injected into the real binary's writes with strace: each failing
step of the temporary-file write must give its exact error chain, exit with
status 1, leave the target as it was and remove the temporary file. Each runs
with the temporary file made without a name (O_TMPFILE, as on most Linux
file systems) and, with the system's refusal of that injected too, as a named
one (as where the file system cannot make one)."""

import errno
import os
import re
import shutil
import stat
import subprocess
import time

import pytest

import cards
from conftest import QUORVIX, WINDOWS, is_temporary

# Faults injected into system calls with strace, and POSIX file modes.
pytestmark = pytest.mark.skipif(WINDOWS, reason="strace and POSIX file modes")

STRACE = shutil.which("strace")


def _strace_problem():
    if STRACE is None:
        return "strace is not installed (Debian package strace)"
    try:
        proc = subprocess.run([STRACE, "-f", "-o", "/dev/null", "true"],
                              capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"strace cannot run: {e}"
    if proc.returncode != 0:
        return "ptrace is not permitted here: " + proc.stderr.decode(errors="replace").strip()
    return None


_PROBLEM = _strace_problem()
needs_strace = pytest.mark.skipif(_PROBLEM is not None, reason=_PROBLEM or "")

TEMP = r"\.quorvix-tmp-[A-Za-z0-9]{6}"
NAME = ("BA", "SLUS-00001", "SAVE0001")
TEMPS = ["unnamed", "named"]


def leftovers(directory):
    return sorted(p.name for p in directory.rglob("*") if is_temporary(p.name))


def traced(args, cwd, strace_args):
    env = dict(os.environ)
    env["HOME"] = str(cwd)
    env["XDG_CONFIG_HOME"] = str(cwd / ".config")
    # LeakSanitizer cannot work under ptrace; the sanitizer build is traced too.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    proc = subprocess.run([STRACE, "-f", "-qq", *strace_args, "--", QUORVIX, *args],
                          cwd=cwd, env=env, input=b"", capture_output=True, timeout=60)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def rehearse(args, cwd, syscalls, setup, strace_args=()):
    """The strace lines of the calls of `syscalls` (a comma-separated list) in
    a rehearsal run in a scratch directory laid out by `setup`."""
    scratch = cwd / "rehearsal"
    scratch.mkdir()
    setup(scratch)
    log = cwd / "rehearsal.log"
    status, _, err = traced(args, scratch, ["-o", str(log), "-e", f"trace={syscalls},openat",
                                            *strace_args])
    assert status == 0, err
    names = syscalls.split(",")
    calls = [line for line in log.read_text().splitlines()
             if (m := re.match(r"(\d+ +)?(\w+)\(", line)) and m.group(2) in names]
    shutil.rmtree(scratch)
    log.unlink()
    return calls


def nth_call(args, cwd, syscalls, matches, setup, strace_args=(), nth=1):
    """The 1-based position, among the calls of `syscalls`, of the `nth` call
    whose strace line `matches` accepts, found by a rehearsal. Counting beats
    guessing: the loader's own calls come first and vary between systems."""
    calls = rehearse(args, cwd, syscalls, setup, strace_args)
    found = [i for i, line in enumerate(calls, 1) if matches(line)]
    if len(found) < nth:
        pytest.fail(f"no {nth}. matching call of {syscalls} in {calls}")
    return found[nth - 1]


def unnamed_refused(args, cwd, setup, errname="EOPNOTSUPP"):
    """The strace options that make the system refuse every file without a
    name (errname from each O_TMPFILE open), as a file system without
    O_TMPFILE does: the command then writes through named temporary files.
    Each refusal is followed by the open of the named file, so the opens that
    are refused lie one further apart than in a rehearsal without them."""
    opens = rehearse(args, cwd, "openat", setup)
    at = [i for i, line in enumerate(opens, 1) if "O_TMPFILE" in line]
    assert at, opens
    named = [i + k for k, i in enumerate(at)]
    steps = {b - a for a, b in zip(named, named[1:])}
    assert len(steps) <= 1, f"unevenly spaced opens {named}"
    when = f"{named[0]}..{named[-1]}+{steps.pop() if steps else 1}"
    # Every trace names openat as well (a later "trace=" replaces an earlier).
    return ["-e", f"inject=openat:error={errname}:when={when}"]


def temps_options(temps, args, cwd, setup):
    return unnamed_refused(args, cwd, setup) if temps == "named" else []


def inject(args, cwd, syscalls, errname, when, strace_args=()):
    return traced(args, cwd, ["-o", "/dev/null", "-e", f"trace={syscalls},openat", *strace_args,
                              "-e", f"inject={syscalls}:error={errname}:when={when}"])


def lay_out_convert(directory):
    (directory / "in.gme").write_bytes(cards.gme(cards.blank()))


def expected_report(report, directory):
    """The report as a pattern: {dir} the directory, {temp} any temporary name."""
    expected = re.escape("Error: " + report).replace(re.escape("{dir}"),
                                                    re.escape(os.path.realpath(directory)))
    return expected.replace(re.escape("{temp}"), TEMP)


# What the messages name for the temporary file: the directory it was made
# in while it has no name, else its name there.
WHERE = {"unnamed": "{dir}/.", "named": "{dir}/./{temp}"}

CONVERT_FAULTS = [
    # (id, syscalls, which call, errno, expected report after "Error: "),
    # with {where} for the temporary file
    ("write", "write", lambda line: re.search(r", 131072\) = 131072$", line), "ENOSPC",
     "writing temporary output file\n\nCaused by:\n"
     "    0: No space left on device at path \"{where}\"\n"
     "    1: No space left on device\n"),
    ("fsync", "fsync", lambda line: True, "EIO",
     "writing temporary output file\n\nCaused by:\n"
     "    0: Input/output error at path \"{where}\"\n"
     "    1: Input/output error\n"),
    ("fchmod", "fchmod", lambda line: True, "EPERM",
     "writing out.srm\n\nCaused by:\n"
     "    0: failed to persist temporary file: Operation not permitted\n"
     "    1: Operation not permitted\n"),
    ("move", "linkat,renameat2", lambda line: True, "EACCES",
     "writing out.srm\n\nCaused by:\n"
     "    0: failed to persist temporary file: Permission denied\n"
     "    1: Permission denied\n"),
]


@needs_strace
@pytest.mark.parametrize("temps", TEMPS)
@pytest.mark.parametrize("syscalls, which, errname, report",
                         [c[1:] for c in CONVERT_FAULTS], ids=[c[0] for c in CONVERT_FAULTS])
def test_convert_fault(tmp_path, temps, syscalls, which, errname, report):
    args = ["convert", "in.gme", "out.srm"]
    options = temps_options(temps, args, tmp_path, lay_out_convert)
    when = nth_call(args, tmp_path, syscalls, which, lay_out_convert, options)
    lay_out_convert(tmp_path)
    status, out, err = inject(args, tmp_path, syscalls, errname, when, options)
    assert (status, out) == (1, "")
    assert re.fullmatch(expected_report(report.replace("{where}", WHERE[temps]), tmp_path),
                        err), err
    assert not os.path.lexists(tmp_path / "out.srm")
    assert leftovers(tmp_path) == []


# The temporary file cannot be made: without a name (ENOSPC; a refusal such
# as EINVAL would send the command to a named one instead), or, where the
# system refuses unnamed files (here with EINVAL), under a name.
@needs_strace
@pytest.mark.parametrize("temps, errname, where", [
    ("unnamed", "ENOSPC", "{dir}/."),
    ("named", "EINVAL", "{dir}/./{temp}"),
])
def test_convert_cannot_create_its_temporary_file(tmp_path, temps, errname, where):
    args = ["convert", "in.gme", "out.srm"]
    refused = unnamed_refused(args, tmp_path, lay_out_convert, errname)
    if temps == "named":
        # The named file's open comes right after the refused one.
        first = int(re.search(r"when=(\d+)", refused[-1]).group(1))
        refused[-1] = f"inject=openat:error={errname}:when={first}..{first + 1}"
    lay_out_convert(tmp_path)
    status, out, err = traced(args, tmp_path, ["-o", "/dev/null", "-e", "trace=openat", *refused])
    text = os.strerror(getattr(errno, errname))
    assert (status, out) == (1, "")
    assert re.fullmatch(expected_report(
        "creating temporary output file\n\nCaused by:\n"
        f"    0: {text} at path \"{where}\"\n"
        f"    1: {text}\n", tmp_path), err), err
    assert not os.path.lexists(tmp_path / "out.srm")
    assert leftovers(tmp_path) == []


@needs_strace
def test_convert_directory_sync_failure_is_a_warning_after_the_rename(tmp_path):
    # The second fsync is the directory's, after the rename: the output is
    # complete, but its name may not yet be on disk; the command says so and
    # succeeds, since the conversion has happened.
    args = ["convert", "in.gme", "out.srm"]
    lay_out_convert(tmp_path)
    status, out, err = inject(args, tmp_path, "fsync", "EIO", 2)
    assert (status, out) == (0, "")
    assert err == ("warning: out.srm was written, but flushing its directory failed: "
                   "Input/output error\n"
                   "Converted in.gme (0 save(s)) to out.srm\n")
    assert (tmp_path / "out.srm").read_bytes() == bytes(cards.blank())
    assert leftovers(tmp_path) == []


# --- an existing card replaced in place (delete) ---------------------------

def card_with_one_save():
    card = cards.blank()
    cards.add_save(card, [0], NAME, title=b"Quest")
    return bytes(card)


def lay_out_delete(directory):
    (directory / "card.srm").write_bytes(card_with_one_save())


RENAMES = "rename,renameat,renameat2"


@needs_strace
@pytest.mark.parametrize("temps, syscalls, errname, text", [
    *[(temps, RENAMES, "EXDEV", "Invalid cross-device link") for temps in TEMPS],
    *[(temps, RENAMES, "EBUSY", "Device or resource busy") for temps in TEMPS],
    # An unnamed file is named just before the rename.
    ("unnamed", "linkat", "EMLINK", "Too many links"),
])
def test_replaced_card_survives_a_failed_rename(tmp_path, temps, syscalls, errname, text):
    args = ["delete", "card.srm", "1"]
    options = temps_options(temps, args, tmp_path, lay_out_delete)
    when = nth_call(args, tmp_path, syscalls, lambda line: True, lay_out_delete, options)
    lay_out_delete(tmp_path)
    status, out, err = inject(args, tmp_path, syscalls, errname, when, options)
    assert (status, out) == (1, "")
    assert err == ("Error: writing card.srm\n\nCaused by:\n"
                   f"    0: failed to persist temporary file: {text}\n"
                   f"    1: {text}\n")
    assert (tmp_path / "card.srm").read_bytes() == card_with_one_save()
    assert leftovers(tmp_path) == []


def lay_out_copy(directory):
    (directory / "src.srm").write_bytes(card_with_one_save())


@needs_strace
def test_copy_reports_a_failed_read_back_of_what_it_wrote(tmp_path):
    # The written card is read back and parsed before "Copied" is said; the
    # only open of the destination's own name is that read.
    args = ["copy", "./src.srm", "out.srm"]
    when = nth_call(args, tmp_path, "openat", lambda line: '"out.srm"' in line, lay_out_copy)
    lay_out_copy(tmp_path)
    status, out, err = inject(args, tmp_path, "openat", "EIO", when)
    assert (status, out) == (1, "")
    assert err == "Error: reading out.srm\n\nCaused by:\n    Input/output error\n"
    assert (tmp_path / "out.srm").read_bytes() == card_with_one_save()
    assert leftovers(tmp_path) == []


def test_read_only_card_is_not_replaced(run, tmp_path):
    card = tmp_path / "card.srm"
    card.write_bytes(card_with_one_save())
    card.chmod(0o444)
    r = run("delete", "card.srm", "1")
    assert (r.status, r.out) == (1, "")
    assert r.err == ("Error: writing card.srm\n\nCaused by:\n"
                     "    0: failed to persist temporary file: Permission denied\n"
                     "    1: Permission denied\n")
    assert card.read_bytes() == card_with_one_save()
    assert stat.S_IMODE(card.stat().st_mode) == 0o444
    assert leftovers(tmp_path) == []


def test_replaced_card_keeps_its_mode(run, tmp_path):
    card = tmp_path / "card.srm"
    card.write_bytes(card_with_one_save())
    card.chmod(0o640)
    r = run("delete", "card.srm", "1")
    assert r.status == 0, r.err
    assert card.read_bytes() != card_with_one_save()
    assert stat.S_IMODE(card.stat().st_mode) == 0o640
    assert leftovers(tmp_path) == []


@needs_strace
def test_delete_directory_sync_failure_is_a_warning_after_the_rename(tmp_path):
    lay_out_delete(tmp_path)
    status, out, err = inject(["delete", "card.srm", "1"], tmp_path, "fsync", "EIO", 2)
    assert (status, out) == (0, "")
    assert err == ("warning: card.srm was written, but flushing its directory failed: "
                   "Input/output error\n"
                   f"Deleted {cards.save_name(NAME)} (1 block(s)), 15 of 15 free\n")
    assert (tmp_path / "card.srm").read_bytes() == bytes(cards.blank())
    assert leftovers(tmp_path) == []


@pytest.mark.skipif(os.geteuid() == 0, reason="root may read any directory")
def test_delete_in_a_directory_without_read_permission_completes_with_a_warning(run, tmp_path):
    cards_dir = tmp_path / "cards"
    cards_dir.mkdir()
    lay_out_delete(cards_dir)
    cards_dir.chmod(0o300)
    try:
        r = run("delete", "cards/card.srm", "1")
    finally:
        cards_dir.chmod(0o700)
    assert (r.status, r.out) == (0, "")
    assert r.err == ("warning: cards/card.srm was written, but flushing its directory failed: "
                     "Permission denied\n"
                     f"Deleted {cards.save_name(NAME)} (1 block(s)), 15 of 15 free\n")
    assert (cards_dir / "card.srm").read_bytes() == bytes(cards.blank())


# --- another program at work while a command runs --------------------------
#
# The command is held for a few seconds at its first fsync, the temporary
# file's: after it has read its input and written the new content, before it
# looks at the target again and renames. Meanwhile the test plays the other
# program. The temporary file is a named one here, so that the test can see
# when the command has made it.

HOLD = ["-o", "/dev/null", "-e", "trace=fsync,openat",
        "-e", "inject=fsync:delay_enter=3000000:when=1"]


def start_held(args, cwd, setup):
    named = unnamed_refused(args, cwd, setup)
    setup(cwd)
    env = dict(os.environ)
    env["HOME"] = str(cwd)
    env["XDG_CONFIG_HOME"] = str(cwd / ".config")
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return subprocess.Popen([STRACE, "-f", "-qq", *HOLD, *named, "--", QUORVIX, *args], cwd=cwd,
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def wait_for_temporary(directory, proc):
    deadline = time.monotonic() + 30
    while not leftovers(directory):
        assert proc.poll() is None, proc.communicate()
        assert time.monotonic() < deadline, "the command made no temporary file"
        time.sleep(0.01)


def finish(proc):
    out, err = proc.communicate(timeout=60)
    return proc.returncode, out.decode(), err.decode()


OTHER = ("BE", "SLES-00002", "GAME0002")


def card_with_two_saves():
    card = cards.blank()
    cards.add_save(card, [0], NAME, title=b"Quest")
    cards.add_save(card, [1], OTHER, title=b"Other")
    return bytes(card)


def second_quorvix_deletes_slot_2(directory):
    r = subprocess.run([QUORVIX, "delete", "card.srm", "2"], cwd=directory, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=60)
    assert r.returncode == 0, r.stderr


def editor_rewrites_in_place(directory):
    with open(directory / "card.srm", "r+b") as f:
        f.seek(8192 * 2)
        f.write(b"edited")


@needs_strace
@pytest.mark.parametrize("other", [second_quorvix_deletes_slot_2, editor_rewrites_in_place],
                         ids=["second-quorvix", "in-place-editor"])
def test_an_edit_never_undoes_a_change_made_while_it_ran(tmp_path, other):
    card = tmp_path / "card.srm"
    proc = start_held(["delete", "card.srm", "1"], tmp_path,
                      lambda d: (d / "card.srm").write_bytes(card_with_two_saves()))
    wait_for_temporary(tmp_path, proc)
    other(tmp_path)
    theirs = card.read_bytes()
    assert theirs != card_with_two_saves()
    status, out, err = finish(proc)
    assert (status, out, err) == (
        1, "", "Error: card.srm was changed by another program while this command ran; "
               "nothing changed\n")
    assert card.read_bytes() == theirs
    assert leftovers(tmp_path) == []


@needs_strace
def test_an_output_that_appears_before_the_rename_is_kept(tmp_path):
    proc = start_held(["convert", "in.gme", "out.srm"], tmp_path, lay_out_convert)
    wait_for_temporary(tmp_path, proc)
    (tmp_path / "out.srm").write_bytes(b"someone else's output")
    status, out, err = finish(proc)
    assert (status, out, err) == (1, "", "Error: output already exists: out.srm\n")
    assert (tmp_path / "out.srm").read_bytes() == b"someone else's output"
    assert leftovers(tmp_path) == []


# --- several new files: export --all --------------------------------------

def card_with_three_saves():
    card = cards.blank()
    for k in range(3):
        cards.add_save(card, [k], ("BA", f"SLUS-0000{k}", f"SAVE000{k}"), fill=0x10 * k)
    return bytes(card)


def lay_out_export(directory, existing_dir=False):
    (directory / "card.mcr").write_bytes(card_with_three_saves())
    if existing_dir:
        (directory / "out").mkdir()
        (directory / "out" / "theirs").write_bytes(b"kept")


EXPORT_FAULTS = [
    # (id, syscalls, which call, errno, expected report after "Error: nothing
    # was exported"), with {where} for the temporary file in out
    ("second-write", "write", lambda line: re.search(r", 8320\) = 8320$", line), 2, "ENOSPC",
     "    0: writing temporary output file\n"
     "    1: No space left on device at path \"{where}\"\n"
     "    2: No space left on device\n"),
    ("third-move", "linkat,renameat2", lambda line: True, 3, "ENOSPC",
     "    0: writing out/BASLUS-00002SAVE0002.mcs\n"
     "    1: failed to persist temporary file: No space left on device\n"
     "    2: No space left on device\n"),
]


@needs_strace
@pytest.mark.parametrize("existing_dir", [False, True], ids=["new-dir", "existing-dir"])
@pytest.mark.parametrize("temps", TEMPS)
@pytest.mark.parametrize("syscalls, which, nth, errname, report",
                         [c[1:] for c in EXPORT_FAULTS], ids=[c[0] for c in EXPORT_FAULTS])
def test_export_all_writes_all_or_nothing(tmp_path, temps, existing_dir, syscalls, which, nth,
                                          errname, report):
    """A disk that fills up half-way: the files already written are removed
    again, and so is the directory the command made; another program's file
    in an existing one stays."""
    args = ["export", "--all", "card.mcr", "out"]
    def setup(d):
        lay_out_export(d, existing_dir)
    options = temps_options(temps, args, tmp_path, setup)
    when = nth_call(args, tmp_path, syscalls, which, setup, options, nth)
    setup(tmp_path)
    status, out, err = inject(args, tmp_path, syscalls, errname, when, options)
    assert (status, out) == (1, "")
    where = {"unnamed": "{dir}/out", "named": "{dir}/out/{temp}"}[temps]
    assert re.fullmatch(expected_report(
        "nothing was exported\n\nCaused by:\n" + report.replace("{where}", where), tmp_path),
        err), err
    assert sorted(p.name for p in tmp_path.iterdir()) == (["card.mcr", "out"] if existing_dir
                                                          else ["card.mcr"])
    if existing_dir:
        assert [p.name for p in (tmp_path / "out").iterdir()] == ["theirs"]
    assert leftovers(tmp_path) == []


@needs_strace
@pytest.mark.parametrize("temps", TEMPS)
def test_export_all_flushes_every_file_before_any_is_named_and_the_directory_once(tmp_path,
                                                                                 temps):
    args = ["export", "--all", "card.mcr", "out"]
    def setup(d):
        lay_out_export(d, existing_dir=True)
    options = temps_options(temps, args, tmp_path, setup)
    calls = [line.split("(")[0].split()[-1] for line in
             rehearse(args, tmp_path, "fsync,linkat,renameat2", setup, options)]
    move = "linkat" if temps == "unnamed" else "renameat2"
    assert calls == ["fsync"] * 3 + [move] * 3 + ["fsync"]

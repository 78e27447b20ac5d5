#!/usr/bin/python3
"""Crash consistency: starts import, delete (also of a card behind a symbolic
link, and of cards in a VMP, DexDrive, VGS or MCX file), convert, install
--new, export --all, split and merge on real files, kills the process with SIGKILL at a
random moment, and checks that each file written
holds exactly its old or its new content (for convert, a new install,
each exported save and each card split or merge writes: is absent or
complete), that a backup is absent or a copy
of the old card, and that every card left in place still lists. Temporary
files left behind by a kill (".quorvix-tmp-" and six characters where the
file system cannot make an unnamed one; ".tmp" and six from older versions)
are counted, and their number printed.

    /usr/bin/python3 tests/crash/crash_test.py [--runs N] [--seed S] [--dir D]

The binary is $QUORVIX, else build/quorvix. Exit status 1 on any violation.
A kill stops the process, not the machine: the page cache survives, so this
checks the order of the steps of each write, not what reaches the disk."""

import argparse
import collections
import functools
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pexpect

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "cli"))
import cards  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Absolute, since every command runs in its own scratch directory.
QUORVIX = os.path.abspath(os.environ.get("QUORVIX", str(ROOT / "build" / "quorvix")))

NAME = ("BA", "SLUS-00001", "SAVE0001")
OTHER = ("BE", "SLES-00002", "GAME0002")
QUEST = "Sample Quest (USA).srm"
# The names of temporary files, this version's and earlier ones'.
TEMPORARY = re.compile(r"\.(quorvix-tmp-|tmp)[A-Za-z0-9]{6}")


def target_card():
    card = cards.blank()
    cards.add_save(card, [0], OTHER, title=b"Other", fill=0x10)
    cards.add_save(card, [1, 2, 5], ("BI", "SLPS-00003", "THIRD003"), title=b"Third", fill=0x20)
    return bytes(card)


def source_card():
    card = cards.blank()
    cards.add_save(card, [3, 4, 7, 8], NAME, title=b"Quest", fill=0x41)
    return bytes(card)


def installed_card():
    card = cards.blank()
    for k in range(4):
        cards.add_save(card, [k], ("BA", f"SLUS-0010{k}", "INSTALL"), fill=0x60 + k)
    return bytes(card)


def environment(work):
    env = dict(os.environ)
    env["HOME"] = str(work / "home")
    env["XDG_CONFIG_HOME"] = str(work / "home" / ".config")
    return env


def configure(work):
    saves = work / "saves"
    saves.mkdir()
    setting = work / "home" / ".config" / "quorvixsavedir"
    setting.parent.mkdir(parents=True)
    setting.write_text(f"{saves}\n")
    return saves


class Scenario:
    """One command on fresh files. `files` names the card files to check,
    each with its old content (None: absent before) and the new content
    (computed by a reference run)."""

    name = ""
    prompt = None  # the question to answer "y" to, on a pseudo-terminal

    def prepare(self, work):
        raise NotImplementedError

    def args(self, work):
        raise NotImplementedError

    def watched(self, work):
        """{path: old content or None}; the paths the command may change."""
        raise NotImplementedError


class Import(Scenario):
    name = "import"

    def prepare(self, work):
        (work / "card.srm").write_bytes(target_card())
        (work / "src.gme").write_bytes(bytes(cards.gme(source_card())))

    def args(self, work):
        return ["import", "card.srm", "src.gme", cards.save_name(NAME)]

    def watched(self, work):
        return {work / "card.srm": target_card()}


@functools.cache
def in_container(fmt, raw):
    """`raw` in container `fmt`, as convert writes it."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "home").mkdir()
        (work / "in.srm").write_bytes(raw)
        subprocess.run([QUORVIX, "convert", "-t", fmt, "in.srm", f"out.{fmt}"], cwd=work,
                       env=environment(work), stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=30, check=True)
        return (work / f"out.{fmt}").read_bytes()


class ImportInto(Import):
    """An import into a card kept in a container, written back in it."""

    def __init__(self, fmt):
        self.fmt = fmt
        self.name = f"import (.{fmt})"

    def prepare(self, work):
        (work / f"card.{self.fmt}").write_bytes(in_container(self.fmt, target_card()))
        (work / "src.gme").write_bytes(bytes(cards.gme(source_card())))

    def args(self, work):
        return ["import", f"card.{self.fmt}", "src.gme", cards.save_name(NAME)]

    def watched(self, work):
        return {work / f"card.{self.fmt}": in_container(self.fmt, target_card())}


class DeleteFrom(Scenario):
    """A deletion from a card kept in a container."""

    def __init__(self, fmt):
        self.fmt = fmt
        self.name = f"delete (.{fmt})"

    def prepare(self, work):
        (work / f"card.{self.fmt}").write_bytes(in_container(self.fmt, target_card()))

    def args(self, work):
        return ["delete", f"card.{self.fmt}", "2"]

    def watched(self, work):
        return {work / f"card.{self.fmt}": in_container(self.fmt, target_card())}


class Delete(Scenario):
    name = "delete"

    def prepare(self, work):
        (work / "card.srm").write_bytes(target_card())

    def args(self, work):
        return ["delete", "card.srm", "2"]

    def watched(self, work):
        return {work / "card.srm": target_card()}


class DeleteThroughLink(Delete):
    name = "delete (linked card)"

    def prepare(self, work):
        (work / "real").mkdir()
        (work / "real" / "card.srm").write_bytes(target_card())
        (work / "card.srm").symlink_to(work / "real" / "card.srm")

    def watched(self, work):
        return {work / "real" / "card.srm": target_card()}


class Convert(Scenario):
    name = "convert"

    def prepare(self, work):
        (work / "in.gme").write_bytes(bytes(cards.gme(source_card())))

    def args(self, work):
        return ["convert", "in.gme", "out.srm"]

    def watched(self, work):
        return {work / "out.srm": None}


class InstallNew(Scenario):
    name = "install --new"

    def prepare(self, work):
        configure(work)
        (work / QUEST).write_bytes(installed_card())

    def args(self, work):
        return ["install", "--new", QUEST]

    def question(self, work):
        return f"Create {work / 'saves' / QUEST} from {QUEST}? (y/n) "

    def watched(self, work):
        return {work / "saves" / QUEST: None}


class InstallNewOverExisting(InstallNew):
    name = "install --new (existing)"

    def prepare(self, work):
        super().prepare(work)
        (work / "saves" / QUEST).write_bytes(target_card())

    def question(self, work):
        return f"Overwrite {work / 'saves' / QUEST} from {QUEST}? (y/n) "

    def watched(self, work):
        card = work / "saves" / QUEST
        return {card: target_card(), card.with_name(QUEST + ".quorvix-bak"): None}


def full_card():
    """15 one-block saves, each with a 64-byte title."""
    card = cards.blank()
    for k in range(15):
        cards.add_save(card, [k], ("BA", f"SLUS-{k:05}", f"FULL{k:04}"),
                       title=(b"Full %02d " % k).ljust(64, b"*"), fill=k)
    return bytes(card)


class ExportAll(Scenario):
    name = "export --all"

    def prepare(self, work):
        (work / "full.mcr").write_bytes(full_card())

    def args(self, work):
        return ["export", "--all", "full.mcr", "out"]

    def watched(self, work):
        return {work / "out" / f"BASLUS-{k:05}FULL{k:04}.mcs": None for k in range(15)}


class Split(Scenario):
    """A card of 15 games split into 15 new cards, one per game."""
    name = "split"

    def prepare(self, work):
        (work / "full.mcr").write_bytes(full_card())

    def args(self, work):
        return ["split", "full.mcr", "out"]

    def watched(self, work):
        return {work / "out" / f"SLUS-{k:05}_1.mcd": None for k in range(15)}


class Merge(Scenario):
    """20 single saves gathered onto two new cards."""
    name = "merge"

    def prepare(self, work):
        full = full_card()
        more = cards.blank()
        for k in range(5):
            cards.add_save(more, [k], ("BE", f"SLES-{k:05}", f"MORE{k:04}"), fill=0x80 + k)
        for k in range(15):
            (work / f"full{k:02}.mcs").write_bytes(cards.mcs(full, k))
        for k in range(5):
            (work / f"more{k:02}.mcs").write_bytes(cards.mcs(more, k))

    def args(self, work):
        return ["merge", "all.gme", *sorted(p.name for p in work.glob("*.mcs"))]

    def watched(self, work):
        return {work / "all.gme": None, work / "all_2.gme": None}


SCENARIOS = [Import(), Delete(), DeleteThroughLink(), Convert(), InstallNew(),
             InstallNewOverExisting(), ExportAll(), ImportInto("vmp"), ImportInto("gme"),
             DeleteFrom("vgs"), DeleteFrom("mcx"), Split(), Merge()]


def start(scenario, work):
    """Starts the command (and answers its question); returns a function that
    kills it and one that waits for it and returns its exit status (negative
    for a signal) and the moment it ended."""
    if not hasattr(scenario, "question"):
        proc = subprocess.Popen([QUORVIX, *scenario.args(work)], cwd=work, env=environment(work),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        return proc.kill, lambda: (proc.wait(timeout=30), time.monotonic())
    child = pexpect.spawn(QUORVIX, scenario.args(work), cwd=str(work), env=environment(work),
                          timeout=30, encoding="utf-8")
    child.expect_exact(scenario.question(work))
    child.sendline("y")

    def kill():
        try:
            os.kill(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def wait():
        child.expect(pexpect.EOF)
        ended = time.monotonic()
        child.close()
        return (child.exitstatus if child.signalstatus is None else -child.signalstatus), ended
    return kill, wait


def reference(scenario, base, repeats=5):
    """The new content of every watched file, and the median time the command
    runs uninterrupted (for installs: from the answer on)."""
    times = []
    for _ in range(repeats):
        work = pathlib.Path(tempfile.mkdtemp(prefix="ref-", dir=base))
        (work / "home").mkdir()
        scenario.prepare(work)
        _, wait = start(scenario, work)
        began = time.monotonic()
        status, ended = wait()
        times.append(ended - began)
        if status != 0:
            sys.exit(f"reference run of {scenario.name} failed with status {status}")
        new = {path.relative_to(work): path.read_bytes() for path in scenario.watched(work)}
        shutil.rmtree(work)
    return new, sorted(times)[len(times) // 2]


def lists(path, work):
    r = subprocess.run([QUORVIX, "list", str(path)], cwd=work, env=environment(work),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    return r.returncode == 0


def one_run(scenario, new, duration, rng, base, stats):
    work = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=base))
    (work / "home").mkdir()
    scenario.prepare(work)
    watched = scenario.watched(work)
    # Mostly within the command's own run time, a few right at the start or
    # after it has finished.
    delay = rng.uniform(0, duration * 1.3) if rng.random() > 0.05 else 0.0
    kill, wait = start(scenario, work)
    time.sleep(delay)
    kill()
    status, _ = wait()
    s = stats[scenario.name]
    s["runs"] += 1
    s["completed" if status == 0 else "killed"] += 1

    problems = []
    if status not in (0, -signal.SIGKILL):
        problems.append(f"exit status {status}")
    states = []
    for path, old in watched.items():
        now = path.read_bytes() if path.exists() else None
        fresh = new[path.relative_to(work)]
        if now == old:
            states.append("old")
        elif now == fresh:
            states.append("new")
        else:
            states.append("torn")
            problems.append(f"{path.name}: neither old nor new content "
                            f"({'absent' if now is None else f'{len(now)} bytes'})")
            continue
        if now is not None and not path.name.endswith(".quorvix-bak") and not lists(path, work):
            problems.append(f"{path.name}: does not list")
    if status == 0 and any(st != "new" for st in states):
        problems.append("command reported success but a file does not hold its new content")
    s[states[0]] += 1  # the card's state; a backup follows it

    temporaries = [p for p in work.rglob(".*") if TEMPORARY.match(p.name)]
    if temporaries:
        s["runs with temp left"] += 1
        s["temp files"] += len(temporaries)
    if problems:
        s["violations"] += 1
        print(f"VIOLATION in {scenario.name} (delay {delay * 1000:.2f} ms, status {status}): "
              + "; ".join(problems) + f"; kept {work}", file=sys.stderr)
        return False
    shutil.rmtree(work)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=100, help="kills in all (default 100)")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: random)")
    parser.add_argument("--dir", default=None, help="where the scratch directories go")
    opts = parser.parse_args()
    if not os.access(QUORVIX, os.X_OK):
        sys.exit(f"no quorvix binary at {QUORVIX}; set QUORVIX")
    seed = opts.seed if opts.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    base = tempfile.mkdtemp(prefix="quorvix-crash-", dir=opts.dir)

    refs = {s.name: reference(s, base) for s in SCENARIOS}
    stats = collections.defaultdict(collections.Counter)
    ok = True
    for i in range(opts.runs):
        scenario = SCENARIOS[i % len(SCENARIOS)]
        new, duration = refs[scenario.name]
        ok = one_run(scenario, new, duration, rng, base, stats) and ok

    print(f"seed {seed}, {opts.runs} runs")
    columns = ["runs", "killed", "completed", "old", "new", "torn", "runs with temp left",
               "temp files", "violations"]
    print(f"{'command (uninterrupted run)':36}" + "".join(f"{c:>{len(c) + 2}}" for c in columns))
    for scenario in SCENARIOS:
        s = stats[scenario.name]
        label = f"{scenario.name} ({refs[scenario.name][1] * 1000:.1f} ms)"
        print(f"{label:36}" + "".join(f"{s[c]:>{len(c) + 2}}" for c in columns))
    left = sum(stats[sc.name]["temp files"] for sc in SCENARIOS)
    runs_left = sum(stats[sc.name]["runs with temp left"] for sc in SCENARIOS)
    killed = sum(stats[sc.name]["killed"] for sc in SCENARIOS)
    print(f"temporary files left behind: {left}, in {runs_left} of {killed} killed runs")
    if ok:
        shutil.rmtree(base, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

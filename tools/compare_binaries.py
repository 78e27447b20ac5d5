#!/usr/bin/env python3
"""Runs the same command lines against two quorvix binaries and reports every
difference: standard output, standard error, exit status and the bytes of
every file left in the working directory.

    tools/compare_binaries.py OLD NEW [--samples QUORVIX_SAMPLES] [-k PATTERN] [-v]

Each command line runs in a fresh directory holding the same files (the
bundled samples, one file of every format, the damaged cards, the export
fixtures and a full card, all made by quorvix-samples), with the same
environment and no terminal. A restructuring that must not change behaviour
passes when this prints no difference. Exit status 1 when there is one.
"""

import argparse
import filecmp
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

FORMATS = ["f/quest.raw", "f/quest.gme", "f/quest.vgs", "f/quest.psx-card", "f/quest.vmp",
           "f/quest.mcx"]
SAVES = ["f/atlas.mcs", "f/atlas.psv", "f/atlas.psx", "f/atlas.raw-save"]
DAMAGED = ["d/Console Deleted (USA).mcd", "d/Stale Header (USA).gme",
           "d/Cross Linked (USA).srm", "d/Other Tool (USA).mcd", "d/Power Cut (USA).srm"]
SAMPLES = ["s/Sample Quest (USA).srm", "s/Sample Quest (USA).gme", "s/Sample Racer (USA)_1.mcd"]
FIXTURES = ["x/check.mcr", "x/clash.mcr", "x/hostile.mcr"]
ALL_CARDS = FORMATS + DAMAGED + SAMPLES + FIXTURES


def command_lines():
    """Every command line compared: a list of argument lists."""
    lines = [[], ["--help"], ["--version"], ["--describe-cli"], ["nonsense"], ["help"]]
    commands = ["list", "convert", "import", "delete", "copy", "setup", "install", "create",
                "show", "icon", "check", "repair", "undelete", "comment", "rename", "export",
                "split", "merge", "read-card", "write-card"]
    for name in commands:
        lines += [[name, "--help"], [name], [name, "--no-such-option"]]
    for card in ALL_CARDS + SAVES + ["missing.mcd", "junk.bin", "empty.mcd", "."]:
        lines += [["list", card], ["list", "--json", card], ["check", card],
                  ["check", "--json", card]]
    lines += [["list"] + ALL_CARDS + SAVES, ["list", "--json"] + ALL_CARDS + SAVES,
              ["check"] + ALL_CARDS, ["list", "full/full_0000.mcd"]]
    for card in FORMATS + SAVES + ["missing.mcd", "junk.bin"]:
        for target in ["1", "2", "BASLUS-97101ATLAS000", "99"]:
            lines += [["show", card, target], ["show", "--json", card, target]]
        for to in ["raw", "gme", "vgs", "vmp", "mcx", "psx"]:
            lines += [["convert", "-t", to, card, "out." + to]]
        lines += [["convert", card, "out.mcd"], ["convert", card, "out.gme"],
                  ["convert", card, "out.vmp"], ["convert", card, "out.mcx"],
                  ["convert", card, "out.vgs"], ["convert", card, card]]
        lines += [["export", card, "2"], ["export", card, "2", "-t", "psv"],
                  ["export", card, "1", "out.mcs"], ["export", "--all", card, "outdir"],
                  ["export", "--all", "-t", "psv", card, "outdir"], ["export", card, "5"],
                  ["icon", card, "1", "icon.png"], ["icon", card, "2", "icon.gif"]]
    for card in FORMATS + DAMAGED + SAMPLES + ["junk.bin", "missing.mcd"]:
        lines += [["delete", card, "1"], ["delete", card, "BASLUS-97101ATLAS000"],
                  ["delete", card, "99"], ["undelete", card, "5"], ["undelete", card, "1"],
                  ["repair", card], ["repair", "--yes", card],
                  ["rename", card, "1", "BESLES-97101QUEST001"],
                  ["rename", card, "2", "--region", "europe"],
                  ["rename", card, "1", "BASLUS-97101ATLAS000"],
                  ["comment", card, "1"], ["comment", card, "1", "a comment"]]
        for source in SAVES + ["f/quest.gme", "x/check.mcr", "junk.bin"]:
            lines += [["import", card, source], ["import", card, source, "3"]]
        lines += [["import", card, "x/check.mcr", "1"],
                  ["import", card, "f/atlas.mcs", "--as", "BASLUS-00001NEW"],
                  ["import", "--all", card, "s/Sample Racer (USA)_1.mcd"],
                  ["import", "--all", card, "s/Sample Quest (USA).gme"],
                  ["import", "--all", "--skip-existing", card, "s/Sample Quest (USA).gme"],
                  ["split", card, "outdir"], ["split", "-t", "gme", card],
                  ["split", "--name", "{title} ({region}).vmp", card, "outdir"]]
    lines += [["merge", "out.mcd"] + SAVES, ["merge", "out.gme"] + FORMATS + SAMPLES,
              ["merge", "-t", "vgs", "out"] + ALL_CARDS, ["merge", "out.mcd"] + SAMPLES + SAMPLES,
              ["merge", "s/Sample Quest (USA).srm", "f/quest.gme"]]
    for to in ["new.mcd", "new.gme", "new.vmp", "new.mcx", "new.vgs", "s/Sample Quest (USA).srm"]:
        lines += [["create", to]]
    for card in FIXTURES:
        lines += [["export", "--all", card, "outdir"], ["export", card, "1"],
                  ["export", card, "2"]]
    lines += [["setup", "--show"], ["copy"], ["install", "s/Sample Quest (USA).srm"],
              ["setup", "home/saves"], ["read-card", "/nonexistent", "out.mcd"],
              ["write-card", "/nonexistent", "s/Sample Quest (USA).srm"]]
    for card in FORMATS + DAMAGED:
        lines += [["export", "--force", card, "2"], ["export", "--name", "BASLUS-00001X", card,
                                                                "1"]]
    return lines


def make_template(samples_tool, where):
    where.mkdir()
    for flag, sub in [("--formats", "f"), ("--damaged", "d"), ("--export-fixtures", "x")]:
        subprocess.run([samples_tool, flag, str(where / sub)], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run([samples_tool, "--full", "1", str(where / "full"), "7"], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copytree(ROOT / "samples", where / "s")
    (where / "junk.bin").write_bytes(bytes(range(256)) * 3)
    (where / "empty.mcd").write_bytes(b"")
    (where / "home").mkdir()


def run(binary, argv, template, scratch):
    """Runs one command line in a fresh copy of the template; returns what it did."""
    work = scratch / "work"
    if work.exists():
        shutil.rmtree(work)
    shutil.copytree(template, work)
    env = {"PATH": "/usr/bin:/bin", "HOME": str(work / "home"), "LANG": "C.UTF-8",
           "LC_ALL": "C.UTF-8", "NO_COLOR": "1", "XDG_CONFIG_HOME": str(work / "home" / ".config"),
           "XDG_DATA_HOME": str(work / "home" / ".local" / "share"), "COLUMNS": "100",
           "TZ": "UTC", "QUORVIX_DEVICE_TIMEOUT_MS": "50", "QUORVIX_DEVICE_SETTLE_MS": "1"}
    try:
        done = subprocess.run([str(binary)] + argv, cwd=work, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)
        outcome = (done.returncode, done.stdout, done.stderr)
    except subprocess.TimeoutExpired:
        outcome = ("timeout", b"", b"")
    files = {}
    for path in sorted(work.rglob("*")):
        if path.is_file():
            files[str(path.relative_to(work))] = path.read_bytes()
    name = os.fsencode(str(binary))
    rc, out, err = outcome
    return rc, out.replace(name, b"QUORVIX"), err.replace(name, b"QUORVIX"), files


def describe(argv, old, new):
    lines = ["$ quorvix " + " ".join(argv)]
    for label, index in [("status", 0), ("stdout", 1), ("stderr", 2)]:
        if old[index] != new[index]:
            lines.append(f"  {label}: old {old[index]!r:.300}\n  {' ' * len(label)}  new "
                         f"{new[index]!r:.300}")
    for path in sorted(set(old[3]) | set(new[3])):
        a, b = old[3].get(path), new[3].get(path)
        if a != b:
            state = ("only in old" if b is None else "only in new" if a is None else
                     f"bytes differ ({len(a)} / {len(b)} bytes)")
            lines.append(f"  file {path}: {state}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old", type=pathlib.Path)
    parser.add_argument("new", type=pathlib.Path)
    parser.add_argument("--samples", type=pathlib.Path,
                        help="quorvix-samples (default: beside NEW)")
    parser.add_argument("-k", dest="pattern", help="only the command lines containing PATTERN")
    parser.add_argument("-v", action="store_true", help="print every command line run")
    args = parser.parse_args()
    samples_tool = args.samples or args.new.resolve().parent / "quorvix-samples"
    lines = command_lines()
    if args.pattern:
        lines = [argv for argv in lines if args.pattern in " ".join(argv)]
    differences = 0
    with tempfile.TemporaryDirectory(prefix="quorvix-compare-") as scratch_name:
        scratch = pathlib.Path(scratch_name)
        template = scratch / "template"
        make_template(samples_tool, template)
        for argv in lines:
            old = run(args.old.resolve(), argv, template, scratch)
            new = run(args.new.resolve(), argv, template, scratch)
            if args.v:
                print("$ quorvix " + " ".join(argv), flush=True)
            if old != new:
                differences += 1
                print(describe(argv, old, new), flush=True)
    print(f"{len(lines)} command lines, {differences} with a difference")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())

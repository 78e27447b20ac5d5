"""What tools/make_completions.py and tools/make_manual.py share: the
description of quorvix's command line as the program prints it
(`quorvix --describe-cli`), and writing or checking the files made from it.

Both tools take the same arguments:

    TOOL [--check] [QUORVIX]

QUORVIX is the program to describe: the argument, else $QUORVIX, else
build/quorvix. With --check nothing is written, and the exit status is 1 when
a file differs from what the description gives."""

import json
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]


def arguments(argv):
    """(check, program) from the command line, or exits with the usage."""
    check = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    if len(rest) > 1 or any(a.startswith("-") for a in rest):
        sys.exit(__doc__)
    program = rest[0] if rest else os.environ.get("QUORVIX", str(ROOT / "build" / "quorvix"))
    return check, program


def describe(program):
    """The program's description of its command line, as a dict."""
    try:
        result = subprocess.run([program, "--describe-cli"], capture_output=True, text=True)
    except OSError as e:
        sys.exit(f"{program}: {e.strerror} (build it, or name it as QUORVIX)")
    if result.returncode != 0:
        sys.exit(f"{program} --describe-cli failed: {result.stderr.strip()}")
    return json.loads(result.stdout)


def write_or_check(outputs, check, tool):
    """Writes each path's text, or with `check` compares; the exit status."""
    stale = []
    for path, text in outputs.items():
        if check:
            if not path.exists() or path.read_text() != text:
                stale.append(path.name)
        else:
            path.write_text(text)
    if stale:
        print(f"out of date (run {tool}): " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


def takes_command(command):
    """Whether the command's one positional names another command (help)."""
    return [p["kind"] for p in command["positionals"]] == ["command"]


def spellings(option):
    """The option's names as typed: ["-t", "--to"]."""
    return ([f"-{option['short']}"] if option["short"] else []) + \
        ([f"--{option['long']}"] if option["long"] else [])

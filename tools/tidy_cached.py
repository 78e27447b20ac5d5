#!/usr/bin/env python3
"""clang-tidy over the translation units of src/, skipping those it has
already passed unchanged.

A unit is unchanged when its compile command, every file it includes (as the
build's own dependency record lists them), the checks in .clang-tidy and the
clang-tidy version are all as they were when it last passed; each pass is
remembered as an empty file named by that key in CACHE. A unit with findings
is never remembered, so it is analysed again on the next run.

    tools/tidy_cached.py BUILD CACHE JOBS

Prints what it analysed and what it reused, then every finding; the exit
status is 1 when any unit has a finding.
"""

import concurrent.futures
import hashlib
import json
import os
import pathlib
import shlex
import subprocess
import sys

TIDY = "clang-tidy-19"


def object_of(command):
    """The object file a compile command writes (its -o argument)."""
    words = shlex.split(command)
    for i, word in enumerate(words[:-1]):
        if word == "-o":
            return words[i + 1]
    return None


def dependencies(build):
    """Each object file's inputs, from ninja's dependency log."""
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True,
                         capture_output=True, text=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" ") and ": #deps" in line:
            current = line.split(": #deps")[0]
            deps[current] = []
        elif current is not None:
            deps[current].append(line.strip())
    return deps


def main():
    build, cache, jobs = sys.argv[1], pathlib.Path(sys.argv[2]), int(sys.argv[3])
    root = pathlib.Path.cwd()
    cache.mkdir(parents=True, exist_ok=True)
    version = subprocess.run([TIDY, "--version"], check=True, capture_output=True,
                             text=True).stdout
    config = (root / ".clang-tidy").read_bytes()
    deps = dependencies(build)
    digests = {}

    def digest(path):
        if path not in digests:
            try:
                digests[path] = hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()
            except OSError:
                digests[path] = "missing"
        return digests[path]

    units = []
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        source = pathlib.Path(entry["file"])
        if not source.is_relative_to(root / "src"):
            continue
        inputs = deps.get(object_of(entry["command"]) or "")
        if inputs is None:
            print(f"tidy: no dependency record for {source}; build {build} first", file=sys.stderr)
            return 1
        key = hashlib.sha256()
        key.update(version.encode())
        key.update(config)
        # The clone's own path is left out, so that another clone of the same
        # tree on this machine reuses the passes.
        key.update(entry["command"].replace(str(root), ".").encode())
        for path in inputs:
            key.update(path.replace(str(root), ".").encode())
            key.update(digest(path).encode())
        units.append((source, cache / key.hexdigest()))

    todo = [(source, mark) for source, mark in units if not mark.exists()]
    print(f"tidy: {len(units)} units, {len(units) - len(todo)} unchanged since they last passed, "
          f"{len(todo)} to analyse, {jobs} at a time", flush=True)

    def analyse(unit):
        source, mark = unit
        proc = subprocess.run([TIDY, "-p", build, "--quiet", "--extra-arg=-Wno-error", str(source)],
                              capture_output=True, text=True)
        if proc.returncode == 0:
            mark.touch()
        return source, proc

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, proc in pool.map(analyse, todo):
            if proc.returncode != 0:
                failed += 1
                print(f"tidy: findings in {source.relative_to(root)}:")
                print(proc.stdout + proc.stderr, end="")
    print(f"tidy: {failed} unit(s) with findings" if failed else "tidy: no findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""Shared fixtures for the command-line tests: the binary under test and a
fresh working directory per test."""

import os
import pathlib
import subprocess

import pytest

QUORVIX = os.environ.get("QUORVIX", "quorvix")
SAMPLES = os.environ.get("QUORVIX_SAMPLES", "quorvix-samples")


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
        proc = subprocess.run([QUORVIX, *args], input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                              cwd=cwd or tmp_path, env=e, timeout=60)
        return Run(proc)

    return _run

"""The sample cards in samples/: they are what quorvix-samples writes today,
and list shows them as intended."""

import os
import pathlib
import subprocess

import pytest

from conftest import samples_command

SOURCE = pathlib.Path(os.environ.get("QUORVIX_SOURCE", pathlib.Path(__file__).parents[2]))
COMMITTED = SOURCE / "samples"
NAMES = ["Sample Quest (USA).gme", "Sample Quest (USA).srm", "Sample Racer (USA)_1.mcd"]

QUEST_TABLE = (
    "┌──────┬──────────────────────┬──────────────────────────────┬─────────┬────────┬──────────┬─────────┐\n"
    "│ Slot │ Save                 │ Title                        │ Region  │ Blocks │     Size │ Status  │\n"
    "├──────┼──────────────────────┼──────────────────────────────┼─────────┼────────┼──────────┼─────────┤\n"
    "│    1 │ BASLUS-97101QUEST001 │ Sample Quest - Chapter 1     │ America │      1 │  8.0 KiB │ active  │\n"
    "│    2 │ BASLUS-97101ATLAS000 │ Sample Quest World Atlas     │ America │      3 │ 24.0 KiB │ active  │\n"
    "│    5 │ BASLUS-97101QUEST002 │ Sample Quest - Chapter 2     │ America │      1 │  8.0 KiB │ deleted │\n"
    "│    6 │ BISLPS-97102QUESTJP1 │ サンプルクエスト　ｾｰﾌﾞﾃﾞｰﾀ１ │ Japan   │      2 │ 16.0 KiB │ active  │\n"
    "│    7 │ BESLES-97103QUESTEU1 │ Sample Quest ✦ Épilogue      │ Europe  │      1 │  8.0 KiB │ active  │\n"
    "└──────┴──────────────────────┴──────────────────────────────┴─────────┴────────┴──────────┴─────────┘\n"
    "Free slots: 7 of 15\n")

RACER_TABLE = (
    "┌──────┬──────────────────────┬─────────────────────────┬─────────┬────────┬──────────┬────────┐\n"
    "│ Slot │ Save                 │ Title                   │ Region  │ Blocks │     Size │ Status │\n"
    "├──────┼──────────────────────┼─────────────────────────┼─────────┼────────┼──────────┼────────┤\n"
    "│    1 │ BASLUS-97201RACER001 │ Sample Racer – Season 1 │ America │      1 │  8.0 KiB │ active │\n"
    "│    5 │ BASLUS-97201GHOST001 │ Sample Racer Ghost Lap  │ America │      2 │ 16.0 KiB │ active │\n"
    "└──────┴──────────────────────┴─────────────────────────┴─────────┴────────┴──────────┴────────┘\n"
    "Free slots: 12 of 15\n")


def test_committed_samples_match_the_generator(tmp_path):
    out = tmp_path / "samples"
    subprocess.run(samples_command(str(out)), check=True, timeout=60)
    assert sorted(p.name for p in out.iterdir()) == NAMES
    assert sorted(p.name for p in COMMITTED.iterdir()) == NAMES
    for name in NAMES:
        assert (out / name).read_bytes() == (COMMITTED / name).read_bytes(), name


def test_list_shows_the_samples(run):
    r = run("list", *(str(COMMITTED / name) for name in NAMES))
    assert (r.status, r.err) == (0, "")
    assert r.out == (f"== {COMMITTED / NAMES[0]} ==\n" + QUEST_TABLE
                     + f"\n== {COMMITTED / NAMES[1]} ==\n" + QUEST_TABLE
                     + f"\n== {COMMITTED / NAMES[2]} ==\n" + RACER_TABLE)


def test_random_cards_are_reproducible(tmp_path):
    for name in ("a", "b"):
        subprocess.run(samples_command("--random", "8", str(tmp_path / name), "99"), check=True,
                       timeout=60)
    names = sorted(p.name for p in (tmp_path / "a").iterdir())
    assert len(names) == 8
    for name in names:
        assert (tmp_path / "a" / name).read_bytes() == (tmp_path / "b" / name).read_bytes()


@pytest.mark.parametrize("count", ["10001", "99999999999", "-1", "x"])
def test_random_count_it_cannot_make_is_a_usage_error(tmp_path, count):
    proc = subprocess.run(samples_command("--random", count, str(tmp_path / "out"), "1"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert (proc.returncode, proc.stdout) == (2, b"")
    assert proc.stderr.decode().startswith("usage: quorvix-samples")
    assert not (tmp_path / "out").exists()

"""browse: the card manager on a real terminal (tmux). Each change is made
with keys, the card files are then checked from outside (list --json) and
the screen's text compared with the lines expected."""

import json
import os
import shutil
import signal
import subprocess
import time

import pytest

import cards
from conftest import WINDOWS, command, samples_command
from emulator_env import configure

# The screen goes through a Windows console under Wine, which tmux cannot
# drive; the Windows build's terminal is tested on Windows.
pytestmark = pytest.mark.skipif(WINDOWS, reason="tmux drives POSIX terminals only")
needs_tmux = pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")

KEY_LINE = "c copy  m move  d delete  u undelete  r rename  e export  o open  ? help  q quit"
QUEST = "quest.srm"
RACER = "racer.mcd"


class Screen:
    """A quorvix run in a tmux window of its own."""

    def __init__(self, tmp_path, name):
        self.cwd = tmp_path
        self.base = ["tmux", "-L", f"quorvix-browse-{os.getpid()}-{name}", "-f", "/dev/null"]
        self.env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "NO_COLOR")}
        self.env["HOME"] = str(tmp_path / "home")
        self.env["XDG_CONFIG_HOME"] = str(tmp_path / "home" / ".config")

    def tmux(self, *args):
        return subprocess.run(self.base + list(args), capture_output=True, text=True,
                              env=self.env, timeout=30, check=True).stdout

    def start(self, shell, cols=80, rows=24):
        self.tmux("new-session", "-d", "-x", str(cols), "-y", str(rows), "-c", str(self.cwd),
                  shell)
        self.tmux("set-option", "-g", "remain-on-exit", "on")

    def browse(self, *args, cols=80, rows=24):
        quoted = " ".join(f"'{a}'" for a in command("browse", *args))
        self.start(f"{quoted}; echo status=$?; sleep 60", cols, rows)
        self.wait_for("Free slots")

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def lines(self, escapes=False):
        text = self.tmux("capture-pane", "-p", *(["-e"] if escapes else []))
        return [line.rstrip() for line in text.split("\n")]

    def wait_for(self, text, gone=None):
        """The screen's lines once `text` shows on it (and `gone` does not)."""
        for _ in range(400):
            lines = self.lines()
            joined = "\n".join(lines)
            if text in joined and (gone is None or gone not in joined):
                return lines
            time.sleep(0.025)
        raise AssertionError(f"{text!r} never showed:\n" + "\n".join(self.lines()))

    def press(self, *keys, then):
        """Sends `keys`, and the screen once the message line reads `then`."""
        self.keys(*keys)
        return self.wait_for(then)

    def close(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True, env=self.env, timeout=30)


@pytest.fixture
def screen(tmp_path, request):
    subprocess.run(samples_command(str(tmp_path)), check=True, capture_output=True, timeout=60)
    (tmp_path / "Sample Quest (USA).srm").rename(tmp_path / QUEST)
    (tmp_path / "Sample Racer (USA)_1.mcd").rename(tmp_path / RACER)
    (tmp_path / "home").mkdir()
    shown = Screen(tmp_path, request.node.name[-40:].replace("[", "-").replace("]", ""))
    yield shown
    shown.close()


def saves(path):
    """The saves of a card, read from outside: (slot, name, deleted)."""
    out = subprocess.run(command("list", "--json", str(path)), capture_output=True, check=True,
                         timeout=60).stdout
    return [(s["slot"], s["name"], s["deleted"]) for s in json.loads(out)["saves"]]


QUEST_SAVES = [(1, "BASLUS-97101QUEST001", False), (2, "BASLUS-97101ATLAS000", False),
               (5, "BASLUS-97101QUEST002", True), (6, "BISLPS-97102QUESTJP1", False),
               (7, "BESLES-97103QUESTEU1", False)]
RACER_SAVES = [(1, "BASLUS-97201RACER001", False), (5, "BASLUS-97201GHOST001", False)]

FIRST_SCREEN = [
    "quest.srm (raw)                        │racer.mcd (raw)",
    "  # Save           Title         Bl St │  # Save            Title         Bl St",
    "> 1 BASLUS-97101Q… Sample Quest…  1 act│> 1 BASLUS-97201RA… Sample Racer…  1 act",
    "  2 BASLUS-97101A… Sample Quest…  3 act│  5 BASLUS-97201GH… Sample Racer…  2 act",
    "  5 BASLUS-97101Q… Sample Quest…  1 del│",
    "  6 BISLPS-97102Q… サンプルクエ…  2 act│",
    "  7 BESLES-97103Q… Sample Quest…  1 act│",
    "                                       │",
    "                                       │",
    "                                       │",
    "                                       │",
    "Free slots: 7 of 15                    │Free slots: 12 of 15",
    "Name:         BASLUS-97101QUEST001",
    "Title:        Sample Quest - Chapter 1",
    "Region:       America",
    "Product code: SLUS-97101",
    "Identifier:   QUEST001",
    "Status:       active",
    "Blocks:       1",
    "Slots:        1",
    "Size:         8.0 KiB",
    "Icon frames:  1",
    "",
    KEY_LINE,
    "",
]


@needs_tmux
def test_every_change_with_keys(screen, tmp_path):
    quest, racer = tmp_path / QUEST, tmp_path / RACER
    # NO_COLOR keeps the icon out, so that the fields start at the left edge.
    screen.env["NO_COLOR"] = "1"
    screen.browse(QUEST, RACER)
    assert screen.lines() == FIRST_SCREEN

    # c: the first save goes to the racer card, into its first free slot.
    lines = screen.press("c", then="Imported BASLUS-97101QUEST001 (1 block(s), slot(s) 2) into "
                                   "racer.mcd")
    assert saves(racer) == [RACER_SAVES[0], (2, "BASLUS-97101QUEST001", False), RACER_SAVES[1]]
    assert saves(quest) == QUEST_SAVES
    assert lines[3] == ("  2 BASLUS-97101A… Sample Quest…  3 act│  2 BASLUS-97101QU… Sample "
                        "Quest…  1 act")
    assert lines[11] == "Free slots: 7 of 15                    │Free slots: 11 of 15"

    # c again: the name is there now, so the import's question, and n.
    screen.keys("c")
    lines = screen.wait_for("(y/n)")
    # A question longer than the line takes the line above too.
    assert lines[21:23] == ["Save BASLUS-97101QUEST001 already exists on racer.mcd, overwrite it "
                            "with the one", "from quest.srm? (y/n)"]
    assert lines[23] == "y yes  any other key no"
    screen.press("n", then="import cancelled; 'racer.mcd' unchanged")
    assert len(saves(racer)) == 3

    # m on the atlas: copied over, then gone from this card.
    screen.keys("Down")
    screen.wait_for("Name:         BASLUS-97101ATLAS000")
    lines = screen.press("m", then="Deleted BASLUS-97101ATLAS000")
    # Both result lines, then the warning the import gives a raw source, on
    # three lines at most.
    assert lines[20:23] == [
        "Imported BASLUS-97101ATLAS000 (3 block(s), slot(s) 4, 6, 7) into racer.mcd;",
        "Deleted BASLUS-97101ATLAS000 (3 block(s)), 10 of 15 free; warning: source",
        "'quest.srm' is raw-sized; treating it as a raw memory-card image despite the …"]
    assert [s[1] for s in saves(racer)].count("BASLUS-97101ATLAS000") == 1
    assert saves(quest) == [QUEST_SAVES[0]] + QUEST_SAVES[2:]

    # d, answered n then y.
    screen.keys("Home", "d")
    lines = screen.wait_for("(y/n)")
    assert lines[22] == "Delete BASLUS-97101QUEST001 from quest.srm? (y/n)"
    screen.press("n", then="delete cancelled; 'quest.srm' unchanged")
    assert saves(quest)[0] == QUEST_SAVES[0]
    screen.keys("d")
    screen.wait_for("(y/n)")
    lines = screen.press("y", then="Deleted BASLUS-97101QUEST001 (1 block(s)), 11 of 15 free")
    assert saves(quest) == QUEST_SAVES[2:]  # delete erases
    assert lines[2].startswith("> 5 BASLUS-97101Q… Sample Quest…  1 del│")

    # u brings back the save a console deleted, now the selected one.
    assert lines[17] == "Status:       deleted"
    lines = screen.press("u", then="Restored BASLUS-97101QUEST002 (1 block(s)), 11 of 15 free")
    assert saves(quest)[0] == (5, "BASLUS-97101QUEST002", False)
    assert lines[17] == "Status:       active"

    # r: the line starts with the name; two letters off, two on.
    screen.keys("r")
    lines = screen.wait_for("New name: ")
    assert lines[22] == "New name: BASLUS-97101QUEST002"
    assert lines[23] == "Enter done  Esc cancel  ←→ Home End Backspace edit"
    screen.keys("BSpace", "BSpace", "X", "Y", "Enter")
    screen.wait_for("Renamed BASLUS-97101QUEST002 to BASLUS-97101QUEST0XY in quest.srm")
    assert saves(quest)[0] == (5, "BASLUS-97101QUEST0XY", False)

    # e: the default file name, as export names it.
    screen.keys("e")
    lines = screen.wait_for("Export to: ")
    assert lines[22] == "Export to: BASLUS-97101QUEST0XY.mcs"
    screen.press("Enter", then="Exported BASLUS-97101QUEST0XY (1 block(s)) to "
                                "BASLUS-97101QUEST0XY.mcs")
    assert saves(tmp_path / "BASLUS-97101QUEST0XY.mcs") == [(None, "BASLUS-97101QUEST0XY", False)]

    # A refusal goes to the message line; the screen stays whole.
    screen.keys("e")
    screen.wait_for("Export to: ")
    lines = screen.press("Enter", then="Error: ")
    assert lines[22].startswith("Error: ")
    assert lines[23] == KEY_LINE and lines[0].startswith("quest.srm (raw)")

    screen.keys("q")
    lines = screen.wait_for("status=0")
    assert lines[0] == "status=0"  # the alternate screen is gone


@needs_tmux
def test_resizing_redraws(screen):
    screen.env["NO_COLOR"] = "1"
    screen.browse(QUEST, RACER)
    screen.tmux("resize-window", "-x", "60", "-y", "20")
    lines = screen.wait_for("terminal too small")
    assert lines[0] == "terminal too small (60x20; browse needs 80x24)"
    assert lines[1:] == [""] * (len(lines) - 1)
    screen.tmux("resize-window", "-x", "100", "-y", "30")
    lines = screen.wait_for("Free slots", gone="too small")
    assert len(lines) == 31
    assert lines[0] == "quest.srm (raw)" + " " * 34 + "│racer.mcd (raw)"
    assert lines[17] == "Free slots: 7 of 15" + " " * 30 + "│Free slots: 12 of 15"
    assert lines[18] == "Name:         BASLUS-97101QUEST001"
    assert lines[29] == KEY_LINE
    screen.keys("q")
    screen.wait_for("status=0")


@needs_tmux
def test_a_card_changed_outside_is_read_again_before_a_change(screen, tmp_path):
    screen.env["NO_COLOR"] = "1"
    screen.browse(QUEST, RACER)
    subprocess.run(command("delete", str(tmp_path / QUEST), "1"), check=True,
                   capture_output=True, timeout=60)
    screen.keys("d")
    screen.wait_for("(y/n)")
    lines = screen.press("y", then="changed by another program")
    assert lines[22] == "quest.srm was changed by another program; read it again, nothing done"
    assert lines[2].startswith("> 2 BASLUS-97101A… Sample Quest…  3 act│")
    assert saves(tmp_path / QUEST) == QUEST_SAVES[1:]
    screen.keys("q")
    screen.wait_for("status=0")


@needs_tmux
def test_a_move_whose_copy_fails_deletes_nothing(screen, tmp_path):
    screen.env["NO_COLOR"] = "1"
    full = cards.blank()
    cards.add_save(full, list(range(14)), ("BA", "SLUS-00001", "BIG"))
    (tmp_path / "full.mcd").write_bytes(full)
    screen.browse(QUEST, "full.mcd")
    screen.keys("Down")  # the atlas, 3 blocks; the other card has one free
    screen.wait_for("Name:         BASLUS-97101ATLAS000")
    lines = screen.press("m", then="Error: ")
    assert lines[20:23] == [
        "Error: not enough free slots: 'BASLUS-97101ATLAS000' needs 3 block(s), target",
        "has 1 free; warning: source 'quest.srm' is raw-sized; treating it as a raw",
        "memory-card image despite the .gme extension"]
    assert "Deleted" not in "\n".join(lines)
    assert saves(tmp_path / QUEST) == QUEST_SAVES
    assert (tmp_path / "full.mcd").read_bytes() == full
    screen.keys("q")
    screen.wait_for("status=0")


@needs_tmux
def test_the_cards_of_the_saves_directory_to_choose_from(screen, tmp_path):
    screen.env["NO_COLOR"] = "1"
    d = tmp_path / "saves"
    d.mkdir()
    (tmp_path / QUEST).rename(d / "Quest.srm")
    (tmp_path / RACER).rename(d / "Racer.srm")
    configure(tmp_path, d)
    quoted = " ".join(f"'{a}'" for a in command("browse"))
    screen.start(f"{quoted}; echo status=$?; sleep 60")
    lines = screen.wait_for("Choose a card")
    assert lines[:3] == ["Choose a card of the saves directory:", "  Quest.srm", "  Racer.srm"]
    assert lines[23] == "↑↓ choose  Enter open  Esc done  q quit"
    screen.keys("Down", "Enter")
    lines = screen.wait_for("Enter: open a second card")
    assert lines[0] == "Choose a card of the saves directory:"
    assert lines[22] == "Enter: open a second card beside it  Esc: browse this one alone"
    screen.keys("Up", "Enter")
    lines = screen.wait_for("Quest.srm (raw)", gone="Choose")
    assert lines[0] == "Racer.srm (raw)                        │Quest.srm (raw)"
    screen.keys("q")
    screen.wait_for("status=0")


@needs_tmux
def test_open_completes_file_names_and_help(screen, tmp_path):
    screen.env["NO_COLOR"] = "1"
    screen.browse(QUEST)
    screen.keys("o")
    lines = screen.wait_for("Open card: ")
    assert lines[22] == "Open card: quest.srm"
    assert lines[23] == "Enter open  Tab complete  Esc cancel  ←→ Home End Backspace edit"
    screen.keys("C-u")  # no key of the line: nothing happens
    for _ in range(9):
        screen.keys("BSpace")
    screen.keys("r", "Tab")
    screen.wait_for("Open card: racer.mcd")
    screen.keys("Enter")
    lines = screen.wait_for("racer.mcd (raw)")
    assert lines[0] == "racer.mcd (raw)"
    screen.keys("?")
    lines = screen.wait_for("Any key goes back.")
    assert lines[0] == "quorvix browse: the saves of one or two cards"
    screen.keys("x")
    screen.wait_for("racer.mcd (raw)")
    screen.keys("q")
    screen.wait_for("status=0")


@needs_tmux
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_a_signal_leaves_the_terminal_as_it_was(screen, tmp_path, sig):
    quoted = " ".join(f"'{a}'" for a in command("browse", QUEST))
    screen.start(f"stty -a > before; sh -c 'echo $$ > pid; exec \"$@\"' sh {quoted}; "
                 f"echo status=$?; stty -a > after; echo stty-done; sleep 60")
    screen.wait_for("Free slots")
    os.kill(int((tmp_path / "pid").read_text()), sig)
    lines = screen.wait_for("stty-done")
    assert (tmp_path / "after").read_text() == (tmp_path / "before").read_text()
    assert f"status={128 + sig}" in lines
    assert "Free slots" not in "\n".join(lines)  # back from the alternate screen


def test_without_a_terminal(run):
    r = run("browse", "a.mcd")
    assert (r.status, r.out) == (2, "")
    assert r.err == ("browse needs a terminal; use list, show, import and delete in scripts\n"
                     "Run with --help for more information.\n")

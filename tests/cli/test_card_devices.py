"""read-card and write-card against the simulated devices of
card_device_sim.py: round trips, only the differing frames written, retries,
stray bytes, no card, a device that falls silent or is unplugged, detection,
the refusals without a terminal and the progress line.

The simulator answers at once, so the program's deadlines are the tests'
choice: a generous one wherever an answer is due, a short one where a test
waits for silence, so that no test depends on the machine's speed."""

import json
import os
import pathlib
import subprocess
import sys
import time

import pexpect
import pytest

import cards
from conftest import QUORVIX, RUNNER, WINDOWS, is_temporary

SIM = pathlib.Path(__file__).with_name("card_device_sim.py")
DEVICES = ["memcarduino", "ps1cardlink", "dexdrive"]
TITLE = {"memcarduino": "MemCARDuino", "ps1cardlink": "PS1CardLink", "dexdrive": "DexDrive"}
DESCRIPTION = {"memcarduino": "MemCARDuino 1.1", "ps1cardlink": "PS1CardLink 1.1, card port 1",
               "dexdrive": "DexDrive"}
# Deadlines for the device's answers: where every answer is due; where a test
# waits out a silence after answers that are due within the same deadline;
# where nothing answers at all.
ANSWER_MS = 20000
SILENCE_MS = 500
NOTHING_MS = 100
FRAME = 128


def device_env(timeout_ms=ANSWER_MS):
    # The simulator needs no reset wait.
    return {"QUORVIX_DEVICE_SETTLE_MS": "0", "QUORVIX_DEVICE_TIMEOUT_MS": str(timeout_ms)}


def wine_prefix():
    for word in RUNNER:
        if word.startswith("WINEPREFIX="):
            return pathlib.Path(word.split("=", 1)[1])
    return None


class Sim:
    def __init__(self, proc, card, pts):
        self.proc = proc
        self.card = card
        self.pts = pts
        self.port = pts
        if WINDOWS:
            # Wine opens COMn through the prefix's device link of that name.
            link = wine_prefix() / "dosdevices" / "com5"
            if link.is_symlink() or link.exists():
                link.unlink()
            link.symlink_to(pts)
            self.port = "COM5"

    def stats(self):
        """The simulator's counts, once it has taken in all the program sent."""
        self.proc.stdin.write("stats\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())


@pytest.fixture
def sim(tmp_path):
    started = []

    def start(device, content, *switches):
        card = tmp_path / "physical.card"
        card.write_bytes(bytes(content))
        proc = subprocess.Popen([sys.executable, str(SIM), "--device", device, "--card", str(card),
                                 *switches],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        started.append(proc)
        return Sim(proc, card, proc.stdout.readline().strip())

    yield start
    for proc in started:
        proc.stdin.close()  # the simulator's cue to stop
        proc.wait(timeout=10)
        proc.stdout.close()


def card_with_saves():
    card = cards.blank()
    cards.add_save(card, [0, 1], ("BA", "SLUS-00001", "QUEST001"), title=b"Quest")
    cards.add_save(card, [4], ("BI", "SLPS-00002", "TALE0001"), title=b"Tale", fill=0x71)
    return card


def other_card():
    card = cards.blank()
    cards.add_save(card, [0, 1], ("BA", "SLUS-00001", "QUEST001"), title=b"Quest")
    cards.add_save(card, [2], ("BE", "SLES-00003", "RACE0001"), title=b"Race", fill=0x20)
    return card


def frames_differing(a, b):
    return [n for n in range(1024) if a[n * FRAME:(n + 1) * FRAME] != b[n * FRAME:(n + 1) * FRAME]]


def ranges(frames):
    """"3, 5, 192-194", as the program names frames."""
    out = []
    for n in frames:
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return ", ".join(str(a) if a == b else f"{a}-{b}" for a, b in out)


def fast(run, timeout_ms=ANSWER_MS):
    def _run(*args, **kwargs):
        return run(*args, extra_env=device_env(timeout_ms), **kwargs)
    return _run


@pytest.mark.parametrize("device", DEVICES)
def test_read_then_write_round_trip(run, sim, tmp_path, device):
    run = fast(run)
    physical = card_with_saves()
    s = sim(device, physical)
    r = run("read-card", "-d", device, s.port, "dump.mcd")
    assert (r.status, r.out) == (0, "")
    assert r.err == f"Read 1024 frame(s) from {s.port} ({DESCRIPTION[device]}) to dump.mcd (2 save(s))\n"
    assert (tmp_path / "dump.mcd").read_bytes() == bytes(physical)

    new = other_card()
    (tmp_path / "new.mcd").write_bytes(bytes(new))
    changed = frames_differing(physical, new)
    r = run("write-card", "--yes", "-d", device, s.port, "new.mcd")
    assert r.status == 0, r.err
    backups = sorted(tmp_path.glob("card-backup-*.mcd"))
    assert len(backups) == 1
    assert backups[0].read_bytes() == bytes(physical)
    assert r.err.endswith(f"Saved the card's old content to {backups[0].name}\n"
                          f"Wrote {len(changed)} frame(s) to {s.port} ({1024 - len(changed)} "
                          "unchanged); verified\n")
    assert s.card.read_bytes() == bytes(new)
    assert s.stats()["written"] == changed
    # Read once by read-card, then by write-card before writing and to verify.
    assert s.stats()["frames_read"] == 3 * 1024


def test_write_card_shows_both_save_lists_before_writing(run, sim, tmp_path):
    s = sim("memcarduino", card_with_saves())
    (tmp_path / "new.mcd").write_bytes(bytes(other_card()))
    r = fast(run)("write-card", "-y", s.port, "new.mcd")
    assert r.status == 0, r.err
    before, after = r.err.split("new.mcd holds:\n")
    assert before.startswith(f"The card in {s.port} (MemCARDuino 1.1) holds:\n")
    assert "TALE0001" in before and "RACE0001" not in before
    assert "RACE0001" in after and "TALE0001" not in after


def test_write_card_takes_any_card_file(run, sim, tmp_path):
    new = other_card()
    (tmp_path / "new.gme").write_bytes(cards.gme(new))
    s = sim("dexdrive", cards.blank())
    r = fast(run)("write-card", "-y", "-d", "dexdrive", s.port, "new.gme")
    assert r.status == 0, r.err
    assert s.card.read_bytes() == bytes(new)


def test_write_card_of_the_same_content_writes_nothing(run, sim, tmp_path):
    physical = card_with_saves()
    (tmp_path / "same.mcd").write_bytes(bytes(physical))
    s = sim("memcarduino", physical)
    r = fast(run)("write-card", "--yes", s.port, "same.mcd")
    assert (r.status, r.err) == (0, f"Wrote 0 frame(s) to {s.port} (1024 unchanged); verified\n")
    assert s.stats()["frames_written"] == 0
    assert list(tmp_path.glob("card-backup-*")) == []


@pytest.mark.parametrize("to,name,fmt,warning", [
    (["-t", "gme"], "dump.gme", "gme", ""),
    ([], "dump.GME", "gme", ""),
    ([], "dump.vmp", "vmp", ""),
    (["-t", "VGS"], "dump.mcd", "vgs",
     "warning: writing vgs into dump.mcd, whose name says raw\n"),
])
def test_read_card_writes_the_container_asked_for(run, sim, tmp_path, to, name, fmt, warning):
    physical = card_with_saves()
    s = sim("memcarduino", physical)
    r = fast(run)("read-card", *to, s.port, name)
    assert r.status == 0, r.err
    assert r.err.startswith(warning) and r.err.count("warning") == warning.count("warning")
    listed = run("list", "--json", name)
    assert json.loads(listed.out)["format"] == fmt
    if fmt == "gme":
        data = (tmp_path / name).read_bytes()
        assert len(data) == 134976 and data[3904:] == bytes(physical)


def test_read_card_keeps_an_unformatted_card_as_read(run, sim, tmp_path):
    junk = bytes(range(256)) * 512
    s = sim("memcarduino", junk)
    r = fast(run)("read-card", s.port, "dump.mcd")
    assert r.status == 0
    assert r.err == ("warning: the card read is not a formatted memory card (not a raw PS1 card "
                     "image: missing MC signature)\n"
                     f"Read 1024 frame(s) from {s.port} (MemCARDuino 1.1) to dump.mcd (0 save(s))\n")
    assert (tmp_path / "dump.mcd").read_bytes() == junk


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("choice", ["auto", "named"])
def test_detection(run, sim, device, choice):
    s = sim(device, cards.blank())
    args = ["-d", device] if choice == "named" else []
    # A DexDrive is found after the MemCARDuino's commands went unanswered.
    waits = choice == "auto" and device == "dexdrive"
    r = fast(run, SILENCE_MS if waits else ANSWER_MS)("read-card", *args, s.port, "dump.mcd")
    assert r.status == 0, r.err
    assert f"({DESCRIPTION[device]})" in r.err


def test_old_firmware_is_found_at_38400_baud(run, sim, tmp_path):
    s = sim("memcarduino", cards.blank(), "--old-baud", "--firmware", "0x02")
    r = fast(run, SILENCE_MS)("read-card", s.port, "dump.mcd")
    assert r.status == 0, r.err
    assert "(MemCARDuino 0.2)" in r.err


def test_a_forced_speed_is_the_only_one_tried(run, sim, tmp_path):
    s = sim("memcarduino", cards.blank(), "--old-baud")
    r = fast(run, NOTHING_MS)("read-card", "-d", "memcarduino", "--baud", "115200", s.port,
                              "dump.mcd")
    assert (r.status, r.err) == (
        1, f"Error: no MemCARDuino answered on {s.port} at 115200 baud\n")
    assert not (tmp_path / "dump.mcd").exists()


def test_nothing_answering_is_named(run, sim, tmp_path):
    s = sim("dexdrive", cards.blank(), "--baud", "9600")
    r = fast(run, NOTHING_MS)("read-card", s.port, "dump.mcd")
    assert (r.status, r.err) == (
        1, f"Error: no MemCARDuino, PS1CardLink or DexDrive answered on {s.port} at 115200 and "
        "38400 baud\n")


def test_the_named_device_must_be_the_one_answering(run, sim):
    s = sim("ps1cardlink", cards.blank())
    r = fast(run)("read-card", "-d", "memcarduino", s.port, "dump.mcd")
    assert (r.status, r.err) == (
        1, f"Error: the device on {s.port} is a PS1CardLink, not a MemCARDuino (use -d auto, or "
        "-d ps1cardlink)\n")


def test_ps1cardlink_card_port(run, sim):
    s = sim("ps1cardlink", cards.blank())
    r = fast(run)("read-card", "--port-slot", "2", s.port, "dump.mcd")
    assert r.status == 0, r.err
    assert "(PS1CardLink 1.1, card port 2)" in r.err
    assert s.stats()["card_port"] == 1  # A4 takes 0 or 1


@pytest.mark.parametrize("device,firmware,message", [
    ("memcarduino", "0x11", "--port-slot is for a PS1CardLink; the device on {} is a MemCARDuino"),
    ("dexdrive", "0x11", "--port-slot is for a PS1CardLink; the device on {} is a DexDrive"),
    ("ps1cardlink", "0x10", "the PS1CardLink on {} (firmware 1.0) has no card port 2"),
])
def test_card_port_refusals(run, sim, tmp_path, device, firmware, message):
    s = sim(device, cards.blank(), "--firmware", firmware)
    r = fast(run)("read-card", "-d", device, "--port-slot", "2", s.port, "dump.mcd")
    assert (r.status, r.err) == (1, "Error: " + message.format(s.port) + "\n")
    assert not (tmp_path / "dump.mcd").exists()


def test_a_reset_delay_is_waited_for(run, sim, tmp_path):
    s = sim("memcarduino", cards.blank(), "--reset-delay", "0.2")
    r = fast(run, NOTHING_MS)("read-card", "-d", "memcarduino", s.port, "dump.mcd")
    assert r.status == 1
    assert r.err.startswith(f"Error: no MemCARDuino answered on {s.port}")
    s = sim("memcarduino", cards.blank(), "--reset-delay", "0.2")
    r = run("read-card", "-d", "memcarduino", s.port, "dump.mcd",
            extra_env=dict(device_env(), QUORVIX_DEVICE_SETTLE_MS="1000"))
    assert r.status == 0, r.err


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("switch,frames,again", [
    ("--bad-checksum", "0,5,700", 3),
    # The frame after each: without the line cleared before each retry, every
    # retry would read the same leftover byte first.
    ("--stray-byte", "5,700", 2),
])
def test_bad_answers_are_read_again(run, sim, tmp_path, device, switch, frames, again):
    physical = card_with_saves()
    s = sim(device, physical, switch, frames)
    r = fast(run)("read-card", "-d", device, s.port, "dump.mcd")
    assert r.status == 0, r.err
    assert (tmp_path / "dump.mcd").read_bytes() == bytes(physical)
    assert s.stats()["frames_read"] == 1024 + again


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("switch", ["--bad-write", "--stray-byte-on-write"])
def test_bad_answers_on_writing_are_written_again(run, sim, tmp_path, device, switch):
    new = other_card()
    (tmp_path / "new.mcd").write_bytes(bytes(new))
    changed = frames_differing(cards.blank(), new)
    s = sim(device, cards.blank(), switch, f"{changed[0]},{changed[-1]}")
    r = fast(run)("write-card", "-y", "-d", device, s.port, "new.mcd")
    assert r.status == 0, r.err
    assert r.err.endswith(f"Wrote {len(changed)} frame(s) to {s.port} ({1024 - len(changed)} "
                          "unchanged); verified\n")
    assert s.card.read_bytes() == bytes(new)
    refused = [changed[0], changed[-1]] if switch == "--bad-write" else []
    assert s.stats()["refused"] == refused


@pytest.mark.parametrize("device,switch,fault", [
    ("memcarduino", "--bad-checksum-always",
     "the checksum does not match (the MemCARDuino sent 0x{:02X}, the frame gives 0x{:02X})"),
    ("dexdrive", "--bad-checksum-always",
     "the checksum does not match (the DexDrive sent 0x{:02X}, the frame gives 0x{:02X})"),
    ("memcarduino", "--bad-frame", "the MemCARDuino answered status 0xFF (bad frame, or no card)"),
    ("ps1cardlink", "--bad-frame", "the PS1CardLink answered status 0xFF (bad frame, or no card)"),
])
def test_retries_run_out_on_reading(run, sim, tmp_path, device, switch, fault):
    physical = card_with_saves()
    s = sim(device, physical, switch, "17")
    r = fast(run)("read-card", "-d", device, s.port, "dump.mcd")
    frame = physical[17 * FRAME:18 * FRAME]
    good = (17 >> 8) ^ 17
    for b in frame:
        good ^= b
    fault = fault.format(good ^ 0xFF, good)
    assert (r.status, r.err) == (1, f"Error: reading frame 17 on {s.port} failed 4 times: {fault}\n")
    assert not (tmp_path / "dump.mcd").exists()
    assert [p.name for p in tmp_path.iterdir() if is_temporary(p.name)] == []


@pytest.mark.parametrize("device,fault", [
    ("memcarduino", "the MemCARDuino answered status 0x4E (bad checksum)"),
    ("ps1cardlink", "the PS1CardLink answered status 0x4E (bad checksum)"),
    ("dexdrive", "the DexDrive answered 0x21 (error)"),
])
def test_retries_run_out_on_writing(run, sim, tmp_path, device, fault):
    new = other_card()
    (tmp_path / "new.mcd").write_bytes(bytes(new))
    changed = frames_differing(cards.blank(), new)
    stuck = changed[3]
    s = sim(device, cards.blank(), "--bad-write-always", str(stuck))
    r = fast(run)("write-card", "-y", "-d", device, s.port, "new.mcd")
    assert r.status == 1
    backup = next(tmp_path.glob("card-backup-*.mcd")).name
    assert r.err.endswith(
        f"Error: the card in {s.port} is partly written: 3 of {len(changed)} frame(s) written "
        f"({ranges(changed[:3])}); its old content is in {backup}\n\n"
        f"Caused by:\n    writing frame {stuck} on {s.port} failed 4 times: {fault}\n")
    assert s.stats()["written"] == changed[:3]
    assert (tmp_path / backup).read_bytes() == bytes(cards.blank())


@pytest.mark.parametrize("device,message", [
    ("memcarduino", "Error: reading frame 0 on {} failed 4 times: the MemCARDuino answered status "
                    "0xFF (bad frame, or no card)\n"),
    ("dexdrive", "Error: no memory card in the DexDrive on {}\n"),
])
def test_no_card(run, sim, tmp_path, device, message):
    s = sim(device, cards.blank(), "--no-card")
    r = fast(run)("read-card", "-d", device, s.port, "dump.mcd")
    assert (r.status, r.err) == (1, message.format(s.port))
    assert not (tmp_path / "dump.mcd").exists()


@pytest.mark.parametrize("device,expected", [
    ("memcarduino", "frame 100 from the MemCARDuino"),
    ("dexdrive", "frame 100 from the DexDrive"),
])
def test_silence_mid_read_fails_and_writes_nothing(run, sim, tmp_path, device, expected):
    s = sim(device, card_with_saves(), "--silent-after", "100")
    r = fast(run, SILENCE_MS)("read-card", "-d", device, s.port, "dump.mcd")
    assert (r.status, r.err) == (
        1, f"Error: reading frame 100\n\nCaused by:\n    no answer from {s.port} within "
        f"{SILENCE_MS} ms: expected {expected}\n")
    assert list(p.name for p in tmp_path.iterdir()
                if p.name.startswith("dump") or is_temporary(p.name)) == []


def test_silence_mid_write_names_the_frames_written_and_the_backup(run, sim, tmp_path):
    new = other_card()
    (tmp_path / "new.mcd").write_bytes(bytes(new))
    changed = frames_differing(card_with_saves(), new)
    s = sim("ps1cardlink", card_with_saves(), "--silent-after", str(1024 + 5))
    r = fast(run, SILENCE_MS)("write-card", "-y", s.port, "new.mcd")
    backup = next(tmp_path.glob("card-backup-*.mcd")).name
    assert r.status == 1
    assert r.err.endswith(
        f"Error: the card in {s.port} is partly written: 5 of {len(changed)} frame(s) written "
        f"({ranges(changed[:5])}); its old content is in {backup}\n\nCaused by:\n"
        f"    0: writing frame {changed[5]}\n"
        f"    1: no answer from {s.port} within {SILENCE_MS} ms: expected the PS1CardLink's "
        f"status after writing frame {changed[5]}\n")
    assert s.stats()["written"] == changed[:5]
    assert (tmp_path / backup).read_bytes() == bytes(card_with_saves())


def test_silence_while_verifying_says_everything_was_written(run, sim, tmp_path):
    new = other_card()
    (tmp_path / "new.mcd").write_bytes(bytes(new))
    changed = frames_differing(card_with_saves(), new)
    s = sim("memcarduino", card_with_saves(), "--silent-after", str(1024 + len(changed) + 10))
    r = fast(run, SILENCE_MS)("write-card", "-y", s.port, "new.mcd")
    backup = next(tmp_path.glob("card-backup-*.mcd")).name
    assert r.status == 1
    assert (f"Error: verifying the card in {s.port} after writing all {len(changed)} frame(s); "
            f"its old content is in {backup}\n") in r.err
    assert "reading frame 10\n" in r.err


def test_an_unplugged_device_is_an_error(run, sim, tmp_path):
    s = sim("memcarduino", card_with_saves(), "--hangup-after", "50")
    r = fast(run, SILENCE_MS)("read-card", s.port, "dump.mcd")
    assert r.status == 1
    if WINDOWS:
        # Wine's serial port does not pass the pseudo-terminal's hang-up on:
        # the device just stops answering.
        assert r.err == (f"Error: reading frame 50\n\nCaused by:\n    no answer from {s.port} "
                         f"within {SILENCE_MS} ms: expected frame 50 from the MemCARDuino\n")
    else:
        assert r.err.startswith(f"Error: reading frame 50\n\nCaused by:\n    0: reading from "
                                f"{s.port}: the device is gone (unplugged?)\n")
    assert not (tmp_path / "dump.mcd").exists()


def test_write_card_refuses_without_a_terminal_before_touching_the_device(run, sim, tmp_path):
    (tmp_path / "new.mcd").write_bytes(bytes(other_card()))
    s = sim("memcarduino", card_with_saves())
    r = fast(run)("write-card", s.port, "new.mcd")
    assert (r.status, r.err) == (
        1, "Error: cannot confirm write-card without a terminal; pass --yes to write without "
        "asking\n")
    assert s.stats()["frames_read"] == 0
    assert list(tmp_path.glob("card-backup-*")) == []


def test_read_card_refuses_an_existing_output_before_reading(run, sim, tmp_path):
    (tmp_path / "dump.mcd").write_bytes(b"precious")
    s = sim("memcarduino", card_with_saves())
    r = fast(run)("read-card", s.port, "dump.mcd")
    assert (r.status, r.err) == (1, "Error: output already exists: dump.mcd\n")
    assert (tmp_path / "dump.mcd").read_bytes() == b"precious"
    assert s.stats()["frames_read"] == 0


def test_a_port_that_cannot_be_opened(run, tmp_path):
    port = "COM250" if WINDOWS else str(tmp_path / "ttyUSB9")
    r = run("read-card", port, "dump.mcd")
    assert r.status == 1
    assert r.err.startswith(f"Error: opening {port}\n")


@pytest.mark.parametrize("args", [
    ["read-card"], ["read-card", "/dev/ttyUSB0"], ["read-card", "--list-ports", "/dev/ttyUSB0"],
    ["read-card", "--port-slot", "3", "/dev/ttyUSB0", "x.mcd"],
    ["read-card", "-d", "memcardreader", "/dev/ttyUSB0", "x.mcd"],
    ["write-card", "/dev/ttyUSB0"], ["write-card", "--yes=no", "/dev/ttyUSB0", "x.mcd"],
])
def test_usage_errors(run, args):
    r = run(*args)
    assert (r.status, r.out) == (2, "")
    assert r.err != ""


def test_list_ports(run):
    r = run("read-card", "--list-ports")
    assert r.status == 0
    if r.out == "":
        assert r.err == "No serial ports found\n"
    else:
        assert r.err == ""


def spawn(tmp_path, *args):
    env = dict(os.environ, **device_env())
    return pexpect.spawn(QUORVIX, list(args), cwd=str(tmp_path), env=env, timeout=30,
                         encoding="utf-8")


def test_progress_on_a_terminal_is_drawn_and_removed(sim, tmp_path):
    s = sim("memcarduino", card_with_saves())
    child = spawn(tmp_path, "read-card", s.port, "dump.mcd")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    text = child.before
    assert text.startswith("\rReading frames: 0 of 1024\r")
    assert text.endswith("\r\n")
    drawn, result = text[:-2].rsplit("\r", 1)
    # The last drawing is blanked out before the result line.
    last = drawn.rsplit("\r", 1)[1]
    assert last.strip() == "" and len(last) >= len("Reading frames: 0 of 1024")
    assert result == f"Read 1024 frame(s) from {s.port} (MemCARDuino 1.1) to dump.mcd (2 save(s))"


def test_no_progress_without_a_terminal(run, sim, tmp_path):
    s = sim("memcarduino", card_with_saves())
    r = fast(run)("read-card", s.port, "dump.mcd")
    assert "\r" not in r.err and "Reading frames" not in r.err


@pytest.mark.parametrize("answer", ["y", "n"])
def test_write_card_asks_on_a_terminal(sim, tmp_path, answer):
    new = other_card()
    (tmp_path / "new.mcd").write_bytes(bytes(new))
    s = sim("dexdrive", card_with_saves())
    child = spawn(tmp_path, "write-card", "-d", "dexdrive", s.port, "new.mcd")
    child.expect_exact(f"Overwrite the card in {s.port} (2 save(s)) with new.mcd? (y/n) ")
    assert "TALE0001" in child.before and "RACE0001" in child.before
    child.sendline(answer)
    child.expect(pexpect.EOF)
    child.close()
    if answer == "y":
        assert child.exitstatus == 0
        assert "Writing frames: 0 of" in child.before
        assert "Verifying frames: 0 of 1024" in child.before
        assert child.before.endswith("unchanged); verified\r\n")
        assert s.card.read_bytes() == bytes(new)
    else:
        assert child.exitstatus == 1
        assert child.before.endswith(f"Error: write-card cancelled; '{s.port}' unchanged\r\n")
        assert s.stats()["frames_written"] == 0
        assert list(tmp_path.glob("card-backup-*")) == []


def test_an_existing_backup_is_never_replaced(run, sim, tmp_path):
    now = time.time()
    taken = set()
    # Every name the next seconds could give, already taken.
    for second in range(-1, 30):
        name = time.strftime("card-backup-%Y%m%d-%H%M%S.mcd", time.localtime(now + second))
        (tmp_path / name).write_bytes(b"older backup")
        taken.add(name)
    (tmp_path / "new.mcd").write_bytes(bytes(other_card()))
    s = sim("memcarduino", card_with_saves())
    r = fast(run)("write-card", "-y", s.port, "new.mcd")
    assert r.status == 0, r.err
    made = [p for p in tmp_path.glob("card-backup-*.mcd") if p.name not in taken]
    assert len(made) == 1 and made[0].name.endswith("-2.mcd")
    assert made[0].read_bytes() == bytes(card_with_saves())
    assert all((tmp_path / name).read_bytes() == b"older backup" for name in taken)


def test_write_card_refuses_a_single_save(run, sim, tmp_path):
    card = card_with_saves()
    # An MCS file: the save's first directory frame, then its blocks.
    (tmp_path / "tale.mcs").write_bytes(bytes(card[5 * 128:6 * 128]) + bytes(card[5 * 8192:6 * 8192]))
    s = sim("memcarduino", card_with_saves())
    r = fast(run)("write-card", "-y", s.port, "tale.mcs")
    assert (r.status, r.err) == (
        1, "Error: tale.mcs holds a single save (MCS), not a card; import it into a card and "
        "write that; nothing changed\n")
    assert s.stats()["frames_read"] == 0

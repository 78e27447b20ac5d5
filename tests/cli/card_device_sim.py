#!/usr/bin/env python3
"""A simulated memory-card reader for the tests: a MemCARDuino, a PS1CardLink
or a DexDrive behind a pseudo-terminal, answering byte for byte as the real
device does over a card image file.

It prints the pseudo-terminal's device path on one line, then serves until
its standard input is closed (with --hangup-after it closes the line itself
first). Frames written go into the card file at once. Each line "stats" on
its standard input is answered on its standard output with one line of JSON,
the counts so far ("frames_read", "frames_written" and the frame numbers
written, "written", those refused, "refused", and the card port A4 chose,
"card_port"), once everything the program sent before has been taken in.

The simulator answers at once (but for --line-rate), so that the tests set
the program's deadlines: a generous one, or a short one where they wait for
silence. It takes the DexDrive's handshake whenever it comes after the ID;
the unit tests check that the program sends it within the real drive's
100 ms.

The line settings the program made are checked on every command: a device
spoken to at the wrong speed, or with other than 8 data bits, no parity and
one stop bit, hears only noise and answers nothing.

Fault switches: --bad-checksum N,.. (the answer to reading the frame carries
a wrong checksum, once per frame), --bad-checksum-always N,.., --bad-write
N,.. and --bad-write-always N,.. (writing the frame is refused with a bad
checksum status, or the DexDrive's error), --bad-frame N,.. (status 0xFF, or
the DexDrive's error), --stray-byte N,.. and --stray-byte-on-write N,.. (one
byte more after the answer to reading or writing the frame, once per frame),
--no-card,
--reset-delay SECONDS (deaf after the port is first configured, as a board
restarting), --silent-after N and --hangup-after N (frames served before the
device falls silent, or the line is hung up: an unplugged cable), --old-baud
(38400 instead of 115200) and --line-rate (answers take as long as they
would on the real line).
"""

import argparse
import json
import os
import pty
import select
import sys
import termios
import time
import tty

FRAME = 128
FRAMES = 1024
SENTINEL_SPEED = termios.B9600
SPEEDS = {termios.B38400: 38400, termios.B115200: 115200, termios.B9600: 9600,
          termios.B57600: 57600, termios.B230400: 230400}
IAI = b"IAI"
# A command whose bytes stop coming for this long is dropped, as the firmware's
# own read timeout would.
STALE_COMMAND = 0.5


def frame_numbers(text):
    return {int(n) for n in text.split(",") if n != ""} if text else set()


def checksum(frame, data):
    s = (frame >> 8) ^ (frame & 0xFF)
    for b in data:
        s ^= b
    return s


def reverse_bits(b):
    return int(f"{b:08b}"[::-1], 2)


class Device:
    def __init__(self, args):
        self.args = args
        self.card_path = args.card
        with open(args.card, "rb") as f:
            self.card = bytearray(f.read())
        assert len(self.card) == FRAMES * FRAME
        self.bad_once = frame_numbers(args.bad_checksum)
        self.bad_always = frame_numbers(args.bad_checksum_always)
        self.bad_frame = frame_numbers(args.bad_frame)
        self.bad_write_once = frame_numbers(args.bad_write)
        self.bad_write_always = frame_numbers(args.bad_write_always)
        self.stray = frame_numbers(args.stray_byte)
        self.stray_on_write = frame_numbers(args.stray_byte_on_write)
        self.refused = []  # frames whose write was refused by a fault switch
        self.frames_read = 0
        self.written = []
        self.served = 0  # frame commands answered
        self.ready = args.device != "dexdrive"  # the DexDrive waits for INIT and the handshake
        self.id_sent = False
        default = 38400 if args.device == "dexdrive" or args.old_baud else 115200
        self.baud = args.baud or default

    # --- bookkeeping ---

    def stats(self):
        return json.dumps({"frames_read": self.frames_read,
                           "frames_written": len(self.written),
                           "written": self.written,
                           "refused": self.refused,
                           "card_port": self.args.card_port})

    @staticmethod
    def stray_byte(frames, frame):
        """The byte too many after this frame's answer, once."""
        if frame in frames:
            frames.discard(frame)
            return b"\x00"
        return b""

    def store(self, frame, data):
        self.card[frame * FRAME:(frame + 1) * FRAME] = data
        with open(self.card_path, "r+b") as f:
            f.seek(frame * FRAME)
            f.write(data)
        self.written.append(frame)

    def fault_checksum(self, frame):
        """True when this frame's answer is to carry a bad checksum now."""
        if frame in self.bad_always:
            return True
        if frame in self.bad_once:
            self.bad_once.discard(frame)
            return True
        return False

    def fault_write(self, frame):
        """True when writing this frame is to be refused now."""
        if frame in self.bad_write_always or frame in self.bad_write_once:
            self.bad_write_once.discard(frame)
            self.refused.append(frame)
            return True
        return False

    def frame_data(self, frame):
        return bytes(self.card[frame * FRAME:(frame + 1) * FRAME])

    # --- MemCARDuino and PS1CardLink ---

    def mcd_command(self, buf):
        """Returns (bytes consumed, answer) or None when the command is incomplete."""
        code = buf[0]
        pcl = self.args.device == "ps1cardlink"
        if code == 0xA0:
            return 1, b"PS1CLNK" if pcl else b"MCDINO"
        if code == 0xA1:
            return 1, bytes([self.args.firmware])
        if code == 0xA4 and pcl and self.args.firmware >= 0x11:
            if len(buf) < 2:
                return None
            self.args.card_port = buf[1]
            return 2, b""
        if code == 0xA2:
            if len(buf) < 3:
                return None
            frame = buf[1] << 8 | buf[2]
            self.served += 1
            if self.args.no_card or frame >= FRAMES:
                return 3, b"\xff" * FRAME + b"\xff\xff"
            data = self.frame_data(frame)
            chk = checksum(frame, data)
            status = 0x47
            if frame in self.bad_frame:
                status = 0xFF
            elif self.fault_checksum(frame):
                chk ^= 0xFF
            self.frames_read += 1
            return 3, data + bytes([chk, status]) + self.stray_byte(self.stray, frame)
        if code == 0xA3:
            if len(buf) < 3 + FRAME + 1:
                return None
            frame = buf[1] << 8 | buf[2]
            data = bytes(buf[3:3 + FRAME])
            self.served += 1
            if self.args.no_card or frame >= FRAMES or frame in self.bad_frame:
                return 3 + FRAME + 1, b"\xff"
            # The PS1CardLink checks the checksum; the MemCARDuino takes the frame as sent.
            if self.fault_write(frame) or (pcl and buf[3 + FRAME] != checksum(frame, data)):
                return 3 + FRAME + 1, b"N"
            self.store(frame, data)
            return 3 + FRAME + 1, b"G" + self.stray_byte(self.stray_on_write, frame)
        return 1, b"\xe0"

    # --- DexDrive ---

    def dex_command(self, buf):
        start = buf.find(IAI)
        if start < 0:
            # Noise: keep only what may begin a prefix.
            keep = 2 if buf.endswith(b"IA") else (1 if buf.endswith(b"I") else 0)
            return len(buf) - keep, b""
        if start > 0:
            return start, b""
        if len(buf) < 4:
            return None
        code = buf[3]
        if code == 0x00:
            if len(buf) < 4 + 17:
                return None
            self.ready = False
            self.id_sent = True
            return 4 + 17, IAI + b"\x40PSX" + bytes([0x01, 0x16])
        if code == 0x27:
            self.ready = self.id_sent
            self.id_sent = False
            return 4, b""
        if not self.ready:
            return 4, b""
        if code == 0x01:
            return 4, IAI + (b"\x22" if self.args.no_card else b"\x23")
        if code == 0x02:
            if len(buf) < 6:
                return None
            frame = buf[4] | buf[5] << 8  # low byte first
            self.served += 1
            if self.args.no_card:
                return 6, IAI + b"\x22"
            data = self.frame_data(frame % FRAMES)
            chk = checksum(frame, data)
            if frame in self.bad_frame or self.fault_checksum(frame):
                chk ^= 0xFF
            self.frames_read += 1
            return 6, IAI + b"\x41" + data + bytes([chk]) + self.stray_byte(self.stray, frame)
        if code == 0x04:
            n = 4 + 4 + FRAME + 1
            if len(buf) < n:
                return None
            msb, lsb, rmsb, rlsb = buf[4:8]
            data = bytes(buf[8:8 + FRAME])
            s = 0
            for b in buf[4:8 + FRAME]:
                s ^= b
            self.served += 1
            frame = msb << 8 | lsb
            if self.args.no_card:
                return n, IAI + b"\x22"
            if (rmsb != reverse_bits(msb) or rlsb != reverse_bits(lsb) or s != buf[8 + FRAME]
                    or frame >= FRAMES or frame in self.bad_frame or self.fault_write(frame)):
                return n, IAI + b"\x21"
            stray = self.stray_byte(self.stray_on_write, frame)
            if self.frame_data(frame) == data:
                return n, IAI + b"\x29" + stray
            self.store(frame, data)
            return n, IAI + b"\x28" + stray
        return 4, b""


def line_ok(slave, baud):
    attrs = termios.tcgetattr(slave)
    cflag = attrs[2]
    speed = SPEEDS.get(attrs[5])
    return (speed == baud and (cflag & termios.CSIZE) == termios.CS8
            and not cflag & termios.PARENB and not cflag & termios.CSTOPB)


def configured(slave):
    return termios.tcgetattr(slave)[5] != SENTINEL_SPEED


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--device", required=True, choices=["memcarduino", "ps1cardlink", "dexdrive"])
    p.add_argument("--card", required=True)
    p.add_argument("--firmware", type=lambda s: int(s, 0), default=0x11)
    p.add_argument("--baud", type=int)
    p.add_argument("--bad-checksum", default="")
    p.add_argument("--bad-checksum-always", default="")
    p.add_argument("--bad-write", default="")
    p.add_argument("--bad-write-always", default="")
    p.add_argument("--bad-frame", default="")
    p.add_argument("--stray-byte", default="")
    p.add_argument("--stray-byte-on-write", default="")
    p.add_argument("--no-card", action="store_true")
    p.add_argument("--reset-delay", type=float, default=0.0)
    p.add_argument("--silent-after", type=int)
    p.add_argument("--hangup-after", type=int)
    p.add_argument("--old-baud", action="store_true")
    p.add_argument("--line-rate", action="store_true")
    args = p.parse_args()
    args.card_port = None  # what A4 chose

    master, slave = pty.openpty()
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[4] = attrs[5] = SENTINEL_SPEED
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    device = Device(args)
    print(os.ttyname(slave), flush=True)

    stdin = sys.stdin.fileno()
    requests = 0  # "stats" lines not answered yet
    buf = bytearray()
    deaf_until = None
    last_byte = time.monotonic()
    while True:
        watched = [stdin] if master is None else [master, stdin]
        ready, _, _ = select.select(watched, [], [], 0.01)
        if stdin in ready:
            request = os.read(stdin, 4096)
            if not request:
                return  # the test is done
            requests += request.count(b"\n")
        if master is None:
            pass
        elif master in ready:
            chunk = os.read(master, 4096)
            now = time.monotonic()
            if deaf_until is None and configured(slave):
                deaf_until = now + args.reset_delay
            if deaf_until is not None and now >= deaf_until and line_ok(slave, device.baud):
                if buf and now - last_byte > STALE_COMMAND:
                    buf.clear()
                buf += chunk
                last_byte = now
            # Else nobody is listening yet, the board is restarting, or this
            # is noise at the wrong speed.
        elif deaf_until is None and configured(slave):
            deaf_until = time.monotonic() + args.reset_delay
        while buf and master is not None:
            # Unplugged: what arrives now never reaches the device.
            if args.hangup_after is not None and device.served >= args.hangup_after:
                os.close(master)
                os.close(slave)
                master = None
                buf.clear()
                break
            if args.silent_after is not None and device.served >= args.silent_after:
                buf.clear()
                break
            handle = device.dex_command if args.device == "dexdrive" else device.mcd_command
            result = handle(buf)
            if result is None:
                break
            used, answer = result
            del buf[:used]
            if answer:
                if args.line_rate:
                    time.sleep(len(answer) * 10 / device.baud)
                os.write(master, answer)
        # Answered once everything that came before the request is taken in.
        if requests and (master is None or master not in ready):
            for _ in range(requests):
                print(device.stats(), flush=True)
            requests = 0


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)

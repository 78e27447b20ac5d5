"""show: the exact field lines, the icon's exact escape sequences with
--color=always, the colour rules, the JSON object, and a real terminal
(tmux) that draws the icon."""

import json
import os
import re
import shutil
import subprocess
import time

import pytest

import cards
import icons
from conftest import WINDOWS, command

NAME = "BASLUS-99999QUORVIX"
DETAILS = (
    "Name:         BASLUS-99999QUORVIX\n"
    "Title:        ＴＥＳＴ\n"
    "Region:       America\n"
    "Product code: SLUS-99999\n"
    "Identifier:   QUORVIX\n"
    "Status:       active\n"
    "Blocks:       1\n"
    "Slots:        1\n"
    "Size:         8.0 KiB\n"
    "Icon frames:  1\n")

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def colour(rgb):
    return "{};{};{}".format(*rgb)


def cells(text):
    """The text rows as a terminal shows them: (character, foreground,
    background) per column, colours as (r, g, b) or None for the
    terminal's own, from 24-bit SGR sequences."""
    rows = []
    for line in text.split("\n"):
        row, fg, bg, pos = [], None, None, 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                params = [int(p) if p else 0 for p in m.group(1).split(";")]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg = bg = None
                    elif p in (38, 48) and params[i + 1] == 2:
                        rgb = tuple(params[i + 2:i + 5])
                        fg, bg = (rgb, bg) if p == 38 else (fg, rgb)
                        i += 4
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    i += 1
                pos = m.end()
                continue
            row.append((line[pos], fg, bg))
            pos += 1
        rows.append(row)
    return rows


def expected_cells(block, frames):
    """What the drawing of `block`'s icon must show: the upper half block
    in the upper pixel's colour over the lower pixel's, the lower half block
    when only the lower pixel is drawn, nothing where both are transparent."""
    palette = icons.palette_of(block)
    pictures = [icons.pixels_of(block, f) for f in range(frames)]
    rows = []
    for y in range(8):
        row = []
        for f, pixels in enumerate(pictures):
            if f:
                row += [(" ", None, None), (" ", None, None)]
            for x in range(16):
                top, bottom = palette[pixels[2 * y][x]], palette[pixels[2 * y + 1][x]]
                if top:
                    row.append(("▀", top, bottom))
                elif bottom:
                    row.append(("▄", bottom, None))
                else:
                    row.append((" ", None, None))
        rows.append(row)
    return rows


def comparable(rows):
    """Cells with the foreground of a blank dropped: it shows nothing."""
    return [[(c[0], c[2]) if c[0] == " " else c for c in row] for row in rows]


def write_card(tmp_path, block, name="card.srm"):
    (tmp_path / name).write_bytes(bytes(icons.card_with(block)))
    return name


@pytest.mark.parametrize("when", [[], ["--color=never"], ["--color=auto"], ["--color", "auto"]])
def test_the_field_lines_without_colour(run, tmp_path, when):
    card = write_card(tmp_path, icons.check_value_block())
    for target in ("1", NAME, " +01 "):
        r = run("show", *when, card, target)
        assert (r.status, r.err, r.out) == (0, "", DETAILS)


def test_the_icon_as_exact_escape_sequences(run, tmp_path):
    block = icons.check_value_block()
    card = write_card(tmp_path, block)
    r = run("show", "--color=always", card, "1", extra_env={"NO_COLOR": "1", "TERM": "dumb"})
    assert (r.status, r.err) == (0, "")
    assert r.out.startswith(DETAILS)
    drawing = r.out[len(DETAILS):]
    c = [colour(p) if p else None for p in icons.palette_of(block)]
    # Pixel rows 0 and 1: colours x over x + 1; colour 0 (transparent) at
    # the top left and the bottom right.
    first = (f"\x1b[38;2;{c[1]}m▄"
             + f"\x1b[48;2;{c[2]}m▀"  # the foreground is colour 1 already
             + "".join(f"\x1b[38;2;{c[x]};48;2;{c[x + 1]}m▀" for x in range(2, 15))
             + f"\x1b[38;2;{c[15]};49m▀\x1b[0m\n")
    assert drawing.split("\n")[0] + "\n" == first
    # Pixel rows 2 and 3: the foreground stays when only the background changes.
    second = ("".join(f"\x1b[38;2;{c[x + 2]};48;2;{c[x + 3]}m▀" for x in range(12))
              + f"\x1b[38;2;{c[14]};48;2;{c[15]}m▀"
              + f"\x1b[38;2;{c[15]};49m▀"
              + f"\x1b[38;2;{c[1]}m▄"
              + f"\x1b[48;2;{c[2]}m▀\x1b[0m\n")
    assert drawing.split("\n")[1] + "\n" == second
    assert drawing.count("\n") == 8 and drawing.endswith("\x1b[0m\n")
    assert comparable(cells(drawing)[:8]) == comparable(expected_cells(block, 1))


def test_three_pictures_side_by_side(run, tmp_path):
    block = icons.with_frames(icons.check_value_block(), 3)
    card = write_card(tmp_path, block)
    r = run("show", "--color=always", card, "1")
    assert r.status == 0
    details, drawing = r.out[:len(DETAILS)], r.out[len(DETAILS):]
    assert details == DETAILS.replace("Icon frames:  1", "Icon frames:  3")
    assert comparable(cells(drawing)[:8]) == comparable(expected_cells(block, 3))


@pytest.mark.parametrize("head", [b"SC\x10\x01", b"sd\x11\x01"])
def test_a_save_without_an_icon_shows_icon_none(run, tmp_path, head):
    block = icons.check_value_block()
    block[0:4] = head
    card = write_card(tmp_path, block)
    r = run("show", "--color=always", card, "1")
    assert (r.status, r.err) == (0, "")
    assert r.out == DETAILS.replace("Icon frames:  1", "Icon frames:  0") + "icon: none\n"


def test_a_deleted_untitled_save_of_a_single_save_file(run, tmp_path):
    card = cards.blank()
    cards.add_save(card, [3, 4], ("BI", "", "Z"), deleted=True)
    (tmp_path / "card.srm").write_bytes(bytes(card))
    r = run("show", "card.srm", "BIZ")
    assert (r.status, r.err) == (0, "")
    assert r.out == (
        "Name:         BIZ\n"
        "Title:        (none)\n"
        "Region:       Japan\n"
        "Product code: (none)\n"
        "Identifier:   Z\n"
        "Status:       deleted\n"
        "Blocks:       2\n"
        "Slots:        4, 5\n"
        "Size:         16.0 KiB\n"
        "Icon frames:  1\n")
    (tmp_path / "save.mcs").write_bytes(icons.mcs_file(icons.check_value_block()))
    r = run("show", "save.mcs", "1")
    assert (r.status, r.err) == (0, "")
    assert r.out == DETAILS.replace("Slots:        1", "Slots:        single save (MCS)")


def test_hostile_titles_are_shown_as_pictures(run, tmp_path):
    block = icons.check_value_block()
    block[4:68] = (b"\xef\xbb\xbfA\x1b[2J\xe2\x80\xaeB").ljust(64, b"\0")
    card = write_card(tmp_path, block)
    r = run("show", card, "1")
    assert r.status == 0
    assert r.out.splitlines()[1] == "Title:        A\u241b[2J\ufffdB"


def test_json_object_with_the_icons_pixels(run, tmp_path):
    block = icons.check_value_block()
    card = write_card(tmp_path, block)
    r = run("show", "--json", "--color=always", card, "1")
    assert (r.status, r.err) == (0, "")
    assert r.out.count("\n") == 1 and r.out.endswith("\n")
    obj = json.loads(r.out)
    icon = obj.pop("icon")
    assert obj == {"slot": 1, "slots": [1], "name": NAME, "region": "America",
                   "region_code": "BA", "product_code": "SLUS-99999", "identifier": "QUORVIX",
                   "title": "ＴＥＳＴ", "blocks": 1, "size": 8192, "deleted": False,
                   "icon_frames": 1, "comment": None}
    palette = icons.palette_of(block)
    assert icon == [[[None if palette[i] is None else "#{:02x}{:02x}{:02x}".format(*palette[i])
                      for i in row] for row in icons.pixels_of(block, 0)]]
    assert icon[0][0][:3] == [None, "#1000ef", "#2100de"]  # colours 0, 1, 2 by hand


def test_json_of_a_save_without_an_icon(run, tmp_path):
    block = icons.check_value_block()
    block[2] = 0x77
    card = write_card(tmp_path, block)
    obj = json.loads(run("show", "--json", card, "1").out)
    assert (obj["icon_frames"], obj["icon"]) == (0, [])


@pytest.mark.parametrize("args,message", [
    (["4"], "no save starts at slot 4"),
    (["0"], "no save at slot '0': slots run 1..=15"),
    (["BASLUS-99999QUORVIX "], "save 'BASLUS-99999QUORVIX ' not found on card"),
])
def test_targets_as_delete_takes_them(run, tmp_path, args, message):
    card = write_card(tmp_path, icons.check_value_block())
    r = run("show", card, *args)
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message}\n")


def test_an_unreadable_card_and_a_bad_color(run, tmp_path):
    r = run("show", "missing.srm", "1")
    assert (r.status, r.out) == (1, "")
    assert r.err.startswith("Error: reading missing.srm\n")
    write_card(tmp_path, icons.check_value_block())
    r = run("show", "--color=sometimes", "card.srm", "1")
    assert (r.status, r.out) == (2, "")


@pytest.mark.skipif(WINDOWS or shutil.which("tmux") is None,
                    reason="needs tmux and a POSIX terminal")
@pytest.mark.parametrize("env,drawn", [({}, True), ({"NO_COLOR": "1"}, False),
                                       ({"NO_COLOR": ""}, True), ({"TERM": "dumb"}, False)])
def test_a_real_terminal(tmp_path, env, drawn):
    block = icons.with_frames(icons.check_value_block(), 2)
    card = write_card(tmp_path, block)
    socket = f"quorvix-test-{os.getpid()}-{len(env)}-{env.get('NO_COLOR', env.get('TERM', ''))}"
    settings = " ".join(f"{k}='{v}'" for k, v in env.items())
    shell = (f"env -u NO_COLOR {settings} {' '.join(command())} show {card} 1; "
             "echo quorvix-done; sleep 60")
    base = ["tmux", "-L", socket, "-f", "/dev/null"]
    clean = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "TMUX")}
    subprocess.run(base + ["new-session", "-d", "-x", "80", "-y", "30", "-c", str(tmp_path), shell],
                   check=True, env=clean, timeout=30)
    try:
        for _ in range(200):
            plain = subprocess.run(base + ["capture-pane", "-p"], capture_output=True,
                                   text=True, timeout=30).stdout
            if "quorvix-done" in plain:
                break
            time.sleep(0.05)
        shown = subprocess.run(base + ["capture-pane", "-p", "-e"], capture_output=True,
                               text=True, timeout=30).stdout
    finally:
        subprocess.run(base + ["kill-server"], timeout=30)
    details = DETAILS.replace("Icon frames:  1", "Icon frames:  2")
    lines = shown.split("\n")
    assert "\n".join(SGR.sub("", line) for line in lines[:10]) + "\n" == details
    drawing = lines[10:18]
    if drawn:
        want = comparable(expected_cells(block, 2))
        # The terminal keeps no trailing blanks.
        got = comparable(cells("\n".join(drawing)))
        assert [r + [(" ", None)] * (len(w) - len(r)) for r, w in zip(got, want)] == want
    else:
        assert SGR.sub("", lines[10]) == "quorvix-done"

"""icon: the PNG and GIF files are read back here and compared pixel by
pixel, delays included, with the icon's own data."""

import pytest

import cards
import icons
from conftest import EXISTING_KINDS, check_existing_kept, is_temporary, place_existing

NAME = "BASLUS-99999QUORVIX"


def expected_rgba(block, frame, scale):
    palette = icons.palette_of(block)
    rows = []
    for row in icons.pixels_of(block, frame):
        line = []
        for index in row:
            colour = palette[index]
            line += [(0, 0, 0, 0) if colour is None else (*colour, 255)] * scale
        rows += [line] * scale
    return rows


def side_by_side(pictures):
    return [sum((p[y] for p in pictures), []) for y in range(len(pictures[0]))]


def write_card(tmp_path, block, name="card.srm", **kwargs):
    (tmp_path / name).write_bytes(bytes(icons.card_with(block, **kwargs)))
    return name


def test_png_of_the_first_picture_at_the_default_scale(run, tmp_path):
    block = icons.check_value_block()
    card = write_card(tmp_path, block)
    r = run("icon", card, "1")
    assert (r.status, r.out) == (0, "")
    assert r.err == f"Wrote the icon of {NAME} to {NAME}.png (PNG, 128x128, 1 picture(s))\n"
    width, height, rows = icons.decode_png((tmp_path / f"{NAME}.png").read_bytes())
    assert (width, height) == (128, 128)
    assert rows == expected_rgba(block, 0, 8)
    assert rows[0][0] == (0, 0, 0, 0)  # colour 0 stays transparent
    assert sorted(p.name for p in tmp_path.iterdir()) == [f"{NAME}.png", card, "home"]


@pytest.mark.parametrize("frames,scale", [(3, 1), (2, 3), (1, 2)])
def test_png_of_all_pictures_side_by_side(run, tmp_path, frames, scale):
    block = icons.with_frames(icons.check_value_block(), frames)
    card = write_card(tmp_path, block)
    r = run("icon", card, NAME, "all.png", "--frames", "all", "--scale", str(scale))
    assert r.status == 0, r.err
    width, height, rows = icons.decode_png((tmp_path / "all.png").read_bytes())
    assert (width, height) == (16 * scale * frames, 16 * scale)
    assert rows == side_by_side([expected_rgba(block, f, scale) for f in range(frames)])


@pytest.mark.parametrize("frames,delay", [(1, 0), (2, 32), (3, 22)])
def test_gif_animates_at_the_consoles_pace(run, tmp_path, frames, delay):
    block = icons.with_frames(icons.check_value_block(), frames)
    card = write_card(tmp_path, block)
    r = run("icon", "-t", "gif", "--scale", "2", card, "1")
    assert r.status == 0, r.err
    assert r.err == (f"Wrote the icon of {NAME} to {NAME}.gif (GIF, 32x32, {frames} picture(s))\n")
    gif = icons.decode_gif((tmp_path / f"{NAME}.gif").read_bytes())
    assert (gif["width"], gif["height"]) == (32, 32)
    assert gif["loop"] == (0 if frames > 1 else None)  # 0: for ever
    assert len(gif["frames"]) == frames
    palette = icons.palette_of(block)
    for f, shown in enumerate(gif["frames"]):
        assert (shown["delay"], shown["disposal"], shown["transparent"]) == (delay, 2, 0)
        want = expected_rgba(block, f, 2)
        got = [[(0, 0, 0, 0) if i == shown["transparent"] else (*gif["colours"][i], 255)
                for i in row] for row in shown["rows"]]
        assert got == want, f"picture {f + 1}"
    assert gif["colours"][1:16] == palette[1:16]


def test_gif_of_the_first_picture_only_is_still(run, tmp_path):
    block = icons.with_frames(icons.check_value_block(), 3)
    card = write_card(tmp_path, block)
    r = run("icon", "-t", "gif", "--frames", "first", card, "1", "still.gif")
    assert r.status == 0, r.err
    gif = icons.decode_gif((tmp_path / "still.gif").read_bytes())
    assert (gif["loop"], len(gif["frames"]), gif["frames"][0]["delay"]) == (None, 1, 0)


def test_transparent_entries_share_one_gif_index(run, tmp_path):
    block = icons.check_value_block()
    block[0x60 + 2 * 7:0x60 + 2 * 8] = b"\0\0"  # colour 7 transparent as well
    card = write_card(tmp_path, block)
    assert run("icon", "-t", "gif", "--scale", "1", card, "1", "t.gif").status == 0
    frame = icons.decode_gif((tmp_path / "t.gif").read_bytes())["frames"][0]
    want = [[0 if i in (0, 7) else i for i in row] for row in icons.pixels_of(block, 0)]
    assert (frame["transparent"], frame["rows"]) == (0, want)


def test_a_single_save_file_and_a_name_made_safe_for_a_file(run, tmp_path):
    block = icons.check_value_block()
    (tmp_path / "save.mcs").write_bytes(icons.mcs_file(block, b"BASLUS-9/9:9QUORVIX"))
    r = run("icon", "save.mcs", "1", "-t", "gif")
    assert r.status == 0, r.err
    assert (tmp_path / "BASLUS-9_9_9QUORVIX.gif").exists()


@pytest.mark.parametrize("stored,stem", [
    (b"\x1b[31mX", "_[31mX"),   # shown as "[31mX"
    (b"  SAVE ", "  SAVE_"),     # shown as "SAVE"
    (b"A\x7fB", "A_B"),         # shown as "A B"
])
def test_the_file_is_named_from_the_stored_name_as_export_names_it(run, tmp_path, stored, stem):
    """The name shown is trimmed and has control characters as spaces; the
    file names of icon and export both come from the bytes stored."""
    (tmp_path / "save.mcs").write_bytes(icons.mcs_file(icons.check_value_block(), stored))
    assert run("icon", "save.mcs", "1").status == 0
    assert run("export", "save.mcs", "1").status == 0
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        [f"{stem}.png", f"{stem}.mcs", "save.mcs", "home"])


@pytest.mark.parametrize("kind", EXISTING_KINDS)
def test_an_existing_output_is_never_replaced(run, tmp_path, kind):
    card = write_card(tmp_path, icons.check_value_block())
    place_existing(tmp_path / f"{NAME}.png", kind)
    r = run("icon", card, "1")
    assert (r.status, r.out, r.err) == (1, "", f"Error: output already exists: {NAME}.png\n")
    check_existing_kept(tmp_path / f"{NAME}.png", kind)
    assert not [p for p in tmp_path.iterdir() if is_temporary(p.name)]


@pytest.mark.parametrize("head", [b"SC\x14\x01", b"XY\x11\x01"])
def test_a_save_without_an_icon_is_refused(run, tmp_path, head):
    block = icons.check_value_block()
    block[0:4] = head
    card = write_card(tmp_path, block)
    r = run("icon", card, "1")
    assert (r.status, r.out) == (1, "")
    assert r.err == (f"Error: save {NAME} has no icon (its title frame lacks the SC mark or a "
                     "known icon flag); nothing written\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == [card, "home"]


@pytest.mark.parametrize("args,message", [
    (["2"], "no save starts at slot 2"),
    (["16"], "no save at slot '16': slots run 1..=15"),
    (["NOPE"], "save 'NOPE' not found on card"),
])
def test_targets_are_chosen_as_delete_chooses_them(run, tmp_path, args, message):
    card = write_card(tmp_path, icons.check_value_block())
    r = run("icon", card, *args)
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message}\n")


@pytest.mark.parametrize("args", [["--scale", "0"], ["--scale", "33"], ["-t", "bmp"],
                                  ["--frames", "2"], ["card.srm", "1", ""]])
def test_bad_options_are_usage_errors(run, tmp_path, args):
    write_card(tmp_path, icons.check_value_block())
    full = args if "card.srm" in args else ["card.srm", "1", *args]
    r = run("icon", *full)
    assert (r.status, r.out) == (2, "")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["card.srm", "home"]

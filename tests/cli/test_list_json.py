"""list --json: JSON Lines read back with Python's json module, one object
per file in command-line order, warnings inside the objects, a file that
fails as an error object without stopping the listing."""

import json
import os
import pathlib
import subprocess

import pytest

import cards
import icons
from conftest import command, posix_only

SOURCE = pathlib.Path(os.environ.get("QUORVIX_SOURCE", pathlib.Path(__file__).parents[2]))
SAMPLES = SOURCE / "samples"


def save(slot, slots, name, region, title, deleted=False):
    code, product, ident = name[:2], name[2:12], name[12:]
    return {"slot": slot, "slots": slots, "name": name, "region": region, "region_code": code,
            "product_code": product, "identifier": ident, "title": title,
            "blocks": len(slots), "size": 8192 * len(slots), "deleted": deleted,
            "icon_frames": 1, "comment": None}


QUEST_SAVES = [
    save(1, [1], "BASLUS-97101QUEST001", "America", "Sample Quest - Chapter 1"),
    save(2, [2, 3, 4], "BASLUS-97101ATLAS000", "America", "Sample Quest World Atlas"),
    save(5, [5], "BASLUS-97101QUEST002", "America", "Sample Quest - Chapter 2", deleted=True),
    save(6, [6, 9], "BISLPS-97102QUESTJP1", "Japan", "サンプルクエスト　ｾｰﾌﾞﾃﾞｰﾀ１"),
    save(7, [7], "BESLES-97103QUESTEU1", "Europe", "Sample Quest ✦ Épilogue"),
]
RACER_SAVES = [
    save(1, [1], "BASLUS-97201RACER001", "America", "Sample Racer – Season 1"),
    save(5, [5, 3], "BASLUS-97201GHOST001", "America", "Sample Racer Ghost Lap"),
]


def list_json(tmp_path, *paths):
    """Runs list --json; returns the status, the parsed lines and standard
    error. Standard output must be strict UTF-8 with no control character
    but the line feeds that end the lines."""
    proc = subprocess.run(command("list", "--json", *paths), cwd=tmp_path, capture_output=True,
                          timeout=60)
    out = proc.stdout.decode("utf-8")  # strict: no invalid sequence got through
    assert not [ch for ch in out if ord(ch) < 0x20 and ch != "\n"], repr(out)
    assert out.endswith("\n") or out == ""
    lines = [json.loads(line) for line in out.splitlines()]
    return proc.returncode, lines, proc.stderr.decode("utf-8", "replace")


def card_object(path, fmt, saves, free, warnings=()):
    return {"path": path, "format": fmt, "warnings": list(warnings), "free_slots": free,
            "saves": saves}


def test_the_samples(tmp_path):
    names = ["Sample Quest (USA).gme", "Sample Quest (USA).srm", "Sample Racer (USA)_1.mcd"]
    paths = [str(SAMPLES / n) for n in names]
    status, lines, err = list_json(tmp_path, *paths)
    assert (status, err) == (0, "")
    assert lines == [card_object(paths[0], "gme", QUEST_SAVES, 7),
                     card_object(paths[1], "raw", QUEST_SAVES, 7),
                     card_object(paths[2], "raw", RACER_SAVES, 12)]


def test_a_single_save_file_has_no_slots(tmp_path):
    (tmp_path / "save.mcs").write_bytes(icons.mcs_file(icons.check_value_block()))
    status, lines, err = list_json(tmp_path, "save.mcs")
    assert (status, err) == (0, "")
    assert lines == [{"path": "save.mcs", "format": "mcs", "warnings": [], "free_slots": None,
                      "saves": [dict(save(None, [1], "BASLUS-99999QUORVIX", "America", "ＴＥＳＴ"),
                                     slots=None)]}]


@pytest.mark.parametrize("middle", ["damaged", "missing", "directory"])
def test_a_failing_file_in_the_middle_does_not_stop_the_listing(run, tmp_path, middle):
    good = cards.blank()
    cards.add_save(good, [0], title=b"Quest")
    (tmp_path / "a.srm").write_bytes(bytes(good))
    (tmp_path / "c.srm").write_bytes(bytes(good))
    if middle == "damaged":
        (tmp_path / "b.srm").write_bytes(bytes(good)[:-1])
    elif middle == "directory":
        (tmp_path / "b.srm").mkdir()
    status, lines, err = list_json(tmp_path, "a.srm", "b.srm", "c.srm")
    assert status == 1
    assert err == "Error: 1 of 3 card file(s) could not be listed\n"
    one = [save(1, [1], "BASLUS-00001SAVE0001", "America", "Quest")]
    assert lines[0] == card_object("a.srm", "raw", one, 14)
    assert lines[2] == card_object("c.srm", "raw", one, 14)
    # The error is the report the table listing gives for the same file.
    plain = run("list", "b.srm")
    assert plain.status == 1
    assert lines[1] == {"path": "b.srm", "error": plain.err.removeprefix("Error: ").removesuffix("\n")}
    assert "\n" in lines[1]["error"] or middle == "damaged"


def test_warnings_go_into_the_object(tmp_path):
    card = cards.blank()
    cards.add_save(card, [0], title=b"Quest")
    card[(2 + 1) * cards.FRAME + 127] ^= 0xFF  # slot 3's checksum
    cards.set_frame(card, 6, 0x52)  # an orphaned middle frame in slot 7
    (tmp_path / "a.mcd").write_bytes(bytes(card))
    status, lines, err = list_json(tmp_path, "a.mcd")
    assert (status, err) == (0, "")
    assert lines[0]["warnings"] == ["slot 3: directory checksum mismatch",
                                    "slot 7: orphaned link treated as free"]
    assert lines[0]["free_slots"] == 14


def test_hostile_titles_arrive_exact_and_escaped(tmp_path):
    card = cards.blank()
    titles = [
        (b"Evil\x1b[31mRed", "Evil\x1b[31mRed"),
        (b"\xef\xbb\xbfA\xe2\x80\xaeB", "A\u202eB"),
        (b"\xef\xbb\xbfA\xff\xfeB\xc0\xafC", "A\ufffd\ufffdB\ufffd\ufffdC"),
        (b"A\x82", "A\ufffd"),
        (b"", None),
    ]
    for i, (raw, _) in enumerate(titles):
        cards.add_save(card, [i], ("BA", "SLUS-00001", f"T{i}"), title=raw)
    (tmp_path / "t.srm").write_bytes(bytes(card))
    proc = subprocess.run(command("list", "--json", "t.srm"), cwd=tmp_path, capture_output=True,
                          timeout=60)
    assert b"\x1b" not in proc.stdout and b"\\u001b" in proc.stdout
    status, lines, _ = list_json(tmp_path, "t.srm")
    assert status == 0
    assert [s["title"] for s in lines[0]["saves"]] == [want for _, want in titles]


@posix_only("control characters and invalid UTF-8 are not allowed in Windows file names")
def test_a_path_with_an_escape_sequence(tmp_path):
    name = "x\x1b]52;c;aGk=\x07.srm"
    (tmp_path / name).write_bytes(bytes(cards.blank()))
    status, lines, _ = list_json(tmp_path, name)
    assert status == 0
    assert lines[0]["path"] == name


def test_a_fifteen_block_save_and_an_all_free_card(tmp_path):
    full = cards.blank()
    cards.add_save(full, list(range(15)), ("BE", "SLES-00015", "BIG"), title=b"Big")
    (tmp_path / "full.srm").write_bytes(bytes(full))
    (tmp_path / "free.srm").write_bytes(bytes(cards.blank()))
    status, lines, err = list_json(tmp_path, "full.srm", "free.srm")
    assert (status, err) == (0, "")
    assert lines == [
        card_object("full.srm", "raw",
                    [save(1, list(range(1, 16)), "BESLES-00015BIG", "Europe", "Big")], 0),
        card_object("free.srm", "raw", [], 15),
    ]


def test_without_json_list_still_stops_at_the_first_failure(run, tmp_path):
    (tmp_path / "a.srm").write_bytes(bytes(cards.blank()))
    r = run("list", "missing.srm", "a.srm")
    assert (r.status, r.out) == (1, "")

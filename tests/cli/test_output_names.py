"""The output's name chooses the format create, convert and export write when
-t is not given; with -t the name only warns when it says another format.
Every result is read back (list --json's "format"), so a file that holds
another format than the one asked for shows."""

import json

import pytest

import cards

NAME = ("BA", "SLUS-00001", "SAVE0001")


def written_format(run, path):
    r = run("list", "--json", path)
    assert r.status == 0, r.err
    return json.loads(r.out)["format"]


def warning(fmt, path, said):
    return f"warning: writing {fmt} into {path}, whose name says {said}\n"


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if p.name.startswith(".tmp"))


# (-t as given, output, format written, what the name says when it warns)
CARD_OUTPUTS = [
    ([], "blank.vmp", "vmp", None),
    ([], "BLANK.VMP", "vmp", None),
    ([], "blank.gme", "gme", None),
    ([], "blank.Gme", "gme", None),
    ([], "blank.mem", "vgs", None),
    ([], "blank.VGS", "vgs", None),
    ([], "blank.mcx", "mcx", None),
    ([], "blank.srm", "raw", None),
    ([], "blank.MCD", "raw", None),
    ([], "blank.mcr", "raw", None),
    ([], "blank", "raw", None),
    ([], "blank.bin", "raw", None),
    ([], "blank.vmp.bak", "raw", None),
    # A save's name on a card: the card stays raw, and the name is wrong.
    ([], "blank.psv", "raw", "psv"),
    ([], "blank.MCS", "raw", "mcs"),
    (["-t", "vmp"], "blank.vmp", "vmp", None),
    (["-t", "VMP"], "blank.gme", "vmp", "gme"),
    (["--to", "Gme"], "blank.mcd", "gme", "raw"),
    (["-t", "raw"], "blank.Vmp", "raw", "vmp"),
    (["-t", "srm"], "blank.mcr", "raw", None),
    (["-t", "MCD"], "blank.mem", "raw", "vgs"),
    (["-t", "mcr"], "blank", "raw", None),
    (["-t", "mem"], "blank.vgs", "vgs", None),
    (["-t", "mcx"], "blank.psx", "mcx", "psx"),
]


@pytest.mark.parametrize("to,name,fmt,said", CARD_OUTPUTS)
def test_create_writes_the_format_its_name_says(run, to, name, fmt, said):
    r = run("create", *to, name)
    expected = (warning(fmt, name, said) if said else "") + f"Created blank card {name} ({fmt})\n"
    assert (r.status, r.out, r.err) == (0, "", expected)
    assert written_format(run, name) == fmt


@pytest.fixture
def raw_card(tmp_path):
    card = cards.add_save(cards.blank(), [0], name=NAME, title=b"Quest")
    (tmp_path / "card.mcd").write_bytes(bytes(card))
    (tmp_path / "card.gme").write_bytes(cards.gme(card))
    return bytes(card)


@pytest.mark.parametrize("to,name,fmt,said", CARD_OUTPUTS)
def test_convert_writes_the_format_its_name_says(run, tmp_path, raw_card, to, name, fmt, said):
    r = run("convert", *to, "card.gme", name)
    expected = (warning(fmt, name, said) if said else "") + \
        f"Converted card.gme (1 save(s)) to {name}\n"
    assert (r.status, r.out, r.err) == (0, "", expected)
    assert written_format(run, name) == fmt
    if fmt != "raw":
        assert run("convert", "-t", "raw", name, "back.mcd").status == 0
        name = "back.mcd"
    assert (tmp_path / name).read_bytes() == raw_card


def test_a_raw_card_converts_to_the_container_its_output_names(run, tmp_path, raw_card):
    r = run("convert", "card.mcd", "psp.VMP")
    assert (r.status, r.err) == (0, "Converted card.mcd (1 save(s)) to psp.VMP\n")
    assert written_format(run, "psp.VMP") == "vmp"
    assert (tmp_path / "psp.VMP").read_bytes()[0x80:] == raw_card


@pytest.mark.parametrize("to,name", [
    ([], "copy.srm"), ([], "copy"), ([], "copy.psv"), (["-t", "raw"], "copy.vmp"),
    (["-t", "MCR"], "copy.mcd"),
])
def test_a_raw_card_written_as_raw_is_still_refused(run, tmp_path, raw_card, to, name):
    r = run("convert", *to, "card.mcd", name)
    assert (r.status, r.out, r.err) == (
        1, "", "Error: input 'card.mcd' is already a raw memory-card image (131072 bytes); "
               "copy or rename it instead of converting\n")
    assert not (tmp_path / name).exists() and leftovers(tmp_path) == []


# (-t as given, output, format written, what the name says when it warns)
SAVE_OUTPUTS = [
    ([], "share.mcs", "mcs", None),
    ([], "share.PSV", "psv", None),
    ([], "share.psx", "psx", None),
    ([], "share", "mcs", None),
    ([], "share.bin", "mcs", None),
    # quorvix reads Datel's .mcx save but does not write it.
    ([], "share.mcx", "mcs", "mcx"),
    ([], "share.srm", "mcs", "raw"),
    ([], "share.vmp", "mcs", "vmp"),
    (["-t", "PSV"], "share.psv", "psv", None),
    (["-t", "raw"], "share.psv", "raw", "psv"),
    (["-t", "psx"], "share.mcs", "psx", "mcs"),
    (["--to", "Mcs"], "share.gme", "mcs", "gme"),
]

SAVE_FORMATS = {"mcs": "mcs", "psv": "psv", "psx": "psx", "raw": "raw-save"}


@pytest.mark.parametrize("to,name,fmt,said", SAVE_OUTPUTS)
def test_export_writes_the_format_its_name_says(run, raw_card, to, name, fmt, said):
    r = run("export", *to, "card.mcd", "1", name)
    expected = (warning(fmt, name, said) if said else "") + \
        f"Exported BASLUS-00001SAVE0001 (1 block(s)) to {name}\n"
    assert (r.status, r.out, r.err) == (0, "", expected)
    assert written_format(run, name) == SAVE_FORMATS[fmt]


def test_export_under_its_default_name_takes_only_t(run, tmp_path, raw_card):
    r = run("export", "-t", "PSX", "card.mcd", "1")
    assert (r.status, r.err) == (0, "Exported BASLUS-00001SAVE0001 (1 block(s)) to "
                                    "BASLUS-00001SAVE0001.psx\n")


def test_export_all_takes_no_format_from_its_directory(run, tmp_path, raw_card):
    r = run("export", "--all", "card.mcd", "out.psv")
    assert r.status == 0 and "warning" not in r.err
    assert [p.name for p in (tmp_path / "out.psv").iterdir()] == ["BASLUS-00001SAVE0001.mcs"]
    r = run("export", "--all", "-t", "Psv", "card.mcd", "out2")
    assert r.status == 0, r.err
    assert [written_format(run, str(p)) for p in (tmp_path / "out2").iterdir()] == ["psv"]


@pytest.mark.parametrize("command,to", [
    (("create",), "psv"), (("create",), "vmpx"), (("convert", "card.gme"), "mcs"),
    (("export", "card.mcd", "1"), "mcd"), (("export", "card.mcd", "1"), "vmp"),
])
def test_other_formats_are_still_usage_errors(run, tmp_path, raw_card, command, to):
    r = run(*command[:1], "-t", to, *command[1:], "out.vmp")
    assert (r.status, r.out) == (2, "")
    assert f"--to: {to} not in {{" in r.err
    assert not (tmp_path / "out.vmp").exists()

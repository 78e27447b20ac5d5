"""install: a raw card put into the configured saves directory over a card
matched by stem or picked from a list (after a backup), or as a new
convention-named card; questions answered through a real pseudo-terminal;
every refusal leaving the saves directory and the working directory exactly
as they were."""

import os

import pytest

import cards
from conftest import SEP, is_temporary
from emulator_env import environment, configure, snapshot, converse, card_with

QUEST = "Sample Quest (USA).srm"
RACER = "Sample Racer (USA).srm"
PICKER = f"  1: {QUEST}\n  2: {RACER}\n"
WHICH = "Which memory card to overwrite? (number, or n for a new card) "
RAW_ONLY = "Error: install source must be a raw .srm/.mcd memory-card image (131072 bytes starting with MC)\n"


def temporaries(root):
    return [str(p) for p in root.rglob("*") if is_temporary(p.name)]


OLD = card_with(2, 0x10)
NEW = card_with(3, 0x60)


@pytest.fixture
def saves(tmp_path):
    """A configured RetroArch saves directory holding two cards."""
    d = tmp_path / "saves"
    d.mkdir()
    (d / QUEST).write_bytes(OLD)
    (d / RACER).write_bytes(card_with(1, 0x20))
    configure(tmp_path, d)
    return d


def source(tmp_path, name, content=NEW):
    (tmp_path / name).write_bytes(content)
    return name


def test_stem_match_overwrites_after_a_backup(tmp_path, saves):
    src = source(tmp_path, "Sample Quest (USA).mcd")
    card = saves / QUEST
    question = f"Overwrite {card} with {src}? (y/n) "
    status, transcript = converse(tmp_path, ["install", src], [(question, "y")])
    assert (status, transcript) == (
        0, f"Matched {card} by game basename; skipping memory-card picker\n" + question + "y\n"
           f"Installed {src} as {card} (backup: {card}.quorvix-bak)\n")
    assert card.read_bytes() == NEW
    assert (saves / (QUEST + ".quorvix-bak")).read_bytes() == OLD
    assert temporaries(tmp_path) == []

    # The next install of the same card replaces that backup with what the card held.
    newer = source(tmp_path, "Sample Quest (USA).srm", card_with(1, 0x70))
    status, _ = converse(tmp_path, ["install", newer], [(f"Overwrite {card} with {newer}? (y/n) ", "yes")])
    assert status == 0
    assert card.read_bytes() == card_with(1, 0x70)
    assert (saves / (QUEST + ".quorvix-bak")).read_bytes() == NEW
    assert sorted(p.name for p in saves.iterdir()) == [QUEST, QUEST + ".quorvix-bak", RACER]


@pytest.mark.parametrize("answer", ["n", "", None])
def test_declined_overwrite_changes_nothing(tmp_path, saves, answer):
    src = source(tmp_path, "Sample Quest (USA).mcd")
    card = saves / QUEST
    question = f"Overwrite {card} with {src}? (y/n) "
    before = snapshot(tmp_path)
    status, transcript = converse(tmp_path, ["install", src], [(question, answer)])
    echoed = "" if answer is None else answer + "\n"
    assert (status, transcript) == (
        1, f"Matched {card} by game basename; skipping memory-card picker\n" + question + echoed
           + f"Error: install cancelled; '{card}' unchanged\n")
    assert snapshot(tmp_path) == before


def test_picker_chooses_the_card_to_overwrite(tmp_path, saves):
    src = source(tmp_path, "mycard.srm")
    card = saves / RACER
    question = f"Overwrite {card} with {src}? (y/n) "
    status, transcript = converse(tmp_path, ["install", src], [(WHICH, "2"), (question, "y")])
    assert (status, transcript) == (
        0, PICKER + WHICH + "2\n" + question + "y\n"
           f"Installed {src} as {card} (backup: {card}.quorvix-bak)\n")
    assert card.read_bytes() == NEW
    assert (saves / QUEST).read_bytes() == OLD


@pytest.mark.parametrize("answer,error", [
    ("9", "invalid selection '9': pick 1..=2; nothing changed"),
    ("two", "invalid selection 'two'; nothing changed"),
    (None, "no selection given; nothing changed"),
])
def test_picker_refuses_bad_answers(tmp_path, saves, answer, error):
    src = source(tmp_path, "mycard.srm")
    before = snapshot(tmp_path)
    status, transcript = converse(tmp_path, ["install", src], [(WHICH, answer)])
    echoed = "" if answer is None else answer + "\n"
    assert (status, transcript) == (1, PICKER + WHICH + echoed + f"Error: {error}\n")
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("answer", ["n", " New "])
def test_picker_new_card_request_skips_the_existing_target_notice(tmp_path, saves, answer):
    # "_2" keeps the stem from matching, but the new card's name is taken.
    src = source(tmp_path, "Sample Quest (USA)_2.mcd")
    card = saves / QUEST
    question = f"Overwrite {card} from {src}? (y/n) "
    status, transcript = converse(tmp_path, ["install", src], [(WHICH, answer), (question, "y")])
    assert (status, transcript) == (
        0, PICKER + WHICH + answer + "\n" + question + "y\n"
           f"Installed {src} as {card} (backup: {card}.quorvix-bak)\n")
    assert card.read_bytes() == NEW
    assert (saves / (QUEST + ".quorvix-bak")).read_bytes() == OLD


def test_new_card_is_created_under_the_convention_name(tmp_path, saves):
    src = source(tmp_path, "Sample Hero (JPN)_2.mcd")
    target = saves / "Sample Hero (JPN).srm"
    question = f"Create {target} from {src}? (y/n) "
    status, transcript = converse(tmp_path, ["install", "--new", src], [(question, "y")])
    assert (status, transcript) == (0, question + f"y\nCreated new card {target} from {src} (3 save(s))\n")
    assert target.read_bytes() == NEW
    assert sorted(p.name for p in saves.iterdir()) == [target.name, QUEST, RACER]


def test_new_card_over_an_existing_name_is_announced_and_backed_up(tmp_path, saves):
    src = source(tmp_path, "Sample Quest (USA)_2.mcd")
    card = saves / QUEST
    question = f"Overwrite {card} from {src}? (y/n) "
    status, transcript = converse(tmp_path, ["install", "-n", src], [(question, "y")])
    assert (status, transcript) == (
        0, "New-card target already exists; it will be backed up if confirmed\n" + question + "y\n"
           f"Installed {src} as {card} (backup: {card}.quorvix-bak)\n")
    assert card.read_bytes() == NEW
    assert (saves / (QUEST + ".quorvix-bak")).read_bytes() == OLD


@pytest.mark.parametrize("directory,target,advice", [
    ("saves", "Sample Quest (USA) (Disc 1).srm",
     "RetroArch uses one .srm per disc, so when you reach the next disc, manually copy this card "
     "and rename it for that disc."),
    ("DuckStation/memcards", "Sample Quest (USA) (Disc 1)_1.mcd",
     "DuckStation shares one .mcd across all discs, so the disc suffix in this name is not required, "
     "and no manual copy is needed between discs."),
])
def test_multi_disc_title_is_warned_about_before_asking(tmp_path, directory, target, advice):
    (tmp_path / directory).mkdir(parents=True)
    configure(tmp_path, directory)
    src = source(tmp_path, "Sample Quest (USA) (Disc 1).srm")
    before = snapshot(tmp_path)
    question = f"Create {directory}/{target} from {src}? (y/n) "
    status, transcript = converse(tmp_path, ["install", "--new", src], [(question, "n")])
    assert (status, transcript) == (
        1, f"warning: 'Sample Quest (USA) (Disc 1)' looks like a multi-disc title; {advice}\n"
           + question + f"n\nError: install cancelled; '{directory}/{target}' unchanged\n")
    assert snapshot(tmp_path) == before


def test_new_card_needs_a_convention_name(run, tmp_path, saves):
    src = source(tmp_path, "mycard.srm")
    before = snapshot(tmp_path)
    r = run("install", "--new", src)
    assert (r.status, r.out, r.err) == (
        1, "", "Error: cannot create a new card from 'mycard.srm'; rename it to "
               "'GAMENAME (REGIONCODE).srm' or 'GAMENAME (REGIONCODE)_SLOT.mcd'\n\n"
               "Caused by:\n    filename must use 'GAMENAME (REGIONCODE)' convention\n")
    assert snapshot(tmp_path) == before


def test_directory_without_cards_points_to_install_new(run, tmp_path):
    d = tmp_path / "saves"
    d.mkdir()
    (d / "Sample Quest (USA)_1.mcd").write_bytes(OLD)
    (d / (QUEST + ".quorvix-bak")).write_bytes(OLD)
    configure(tmp_path, d)
    src = source(tmp_path, "Sample Quest (USA).mcd")
    before = snapshot(tmp_path)
    r = run("install", src)
    assert (r.status, r.err) == (
        1, f"Error: no .srm files found in {d}; use `install --new {src}` to create a new card\n")
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("content", [
    cards.gme(cards.blank()),
    b"MD" + bytes(cards.blank()[2:]),
    bytes(cards.blank())[:-1],
    b"",
], ids=["dexdrive", "no-signature", "one-byte-short", "empty"])
def test_bad_source_is_refused_before_the_directory_question(tmp_path, content):
    src = source(tmp_path, "Sample Quest (USA).srm", content)
    environment(tmp_path)
    before = snapshot(tmp_path)
    status, transcript = converse(tmp_path, ["install", src], [])
    assert (status, transcript) == (1, RAW_ONLY)
    assert snapshot(tmp_path) == before


def test_directory_is_asked_for_and_stored_on_the_way(tmp_path):
    d = tmp_path / "saves"
    d.mkdir()
    (d / QUEST).write_bytes(OLD)
    src = source(tmp_path, "Sample Quest (USA).mcd")
    # Stored, and used from then on, as an absolute path.
    stored = os.path.realpath(d)
    card = f"{stored}/{QUEST}"
    prompt = "Enter your RetroArch or DuckStation PS1 memory-card directory: "
    question = f"Overwrite {card} with {src}? (y/n) "
    setting = tmp_path / "home" / ".config" / "quorvixsavedir"
    status, transcript = converse(tmp_path, ["install", src], [(prompt, "saves"), (question, "y")])
    assert (status, transcript) == (
        0, prompt + f"saves\nSaved saves directory to {setting}\n"
           f"Matched {card} by game basename; skipping memory-card picker\n" + question + "y\n"
           f"Installed {src} as {card} (backup: {card}.quorvix-bak)\n")
    assert setting.read_text() == f"{stored}\n"
    assert (d / QUEST).read_bytes() == NEW


@pytest.mark.parametrize("args,report", [
    (["saves/" + QUEST],
     "Matched {dir}{sep}{card} by game basename; skipping memory-card picker\n"
     "Error: source and target are the same file ({dir}{sep}{card}); nothing changed\n"),
    (["--new", "saves/" + QUEST],
     "New-card target already exists; it will be backed up if confirmed\n"
     "Error: source and destination are the same file ({dir}{sep}{card}); nothing changed\n"),
])
def test_installing_a_card_onto_itself_is_refused(run, tmp_path, saves, args, report):
    before = snapshot(tmp_path)
    r = run("install", *args)
    assert (r.status, r.err) == (1, report.format(dir=saves, card=QUEST, sep=SEP))
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("args,report", [
    (["Sample Quest (USA).mcd"],
     "Matched {dir}{sep}{card} by game basename; skipping memory-card picker\n"
     "Error: cannot confirm install without a terminal\n"),
    (["mycard.srm"], PICKER + "Error: cannot choose a memory card without a terminal\n"),
    (["--new", "Sample Hero (JPN).srm"], "Error: cannot confirm install without a terminal\n"),
    (["--new", "Sample Quest (USA).mcd"],
     "New-card target already exists; it will be backed up if confirmed\n"
     "Error: cannot confirm install without a terminal\n"),
])
def test_refusals_without_terminal(run, tmp_path, saves, args, report):
    source(tmp_path, args[-1])
    before = snapshot(tmp_path)
    r = run("install", *args, stdin=b"y\n1\ny\n")
    assert (r.status, r.out, r.err) == (1, "", report.format(dir=saves, card=QUEST, sep=SEP))
    assert snapshot(tmp_path) == before


def test_unconfigured_directory_without_terminal(run, tmp_path):
    src = source(tmp_path, "Sample Quest (USA).mcd")
    before = snapshot(tmp_path)
    r = run("install", src)
    assert (r.status, r.err) == (1, "Error: no emulator saves directory configured; run interactively to set one\n")
    assert snapshot(tmp_path) == before


def test_failed_backup_leaves_the_card_alone(tmp_path, saves):
    (saves / (QUEST + ".quorvix-bak")).mkdir()
    src = source(tmp_path, "Sample Quest (USA).mcd")
    card = saves / QUEST
    question = f"Overwrite {card} with {src}? (y/n) "
    before = snapshot(tmp_path)
    status, transcript = converse(tmp_path, ["install", src], [(question, "y")])
    assert (status, transcript) == (
        1, f"Matched {card} by game basename; skipping memory-card picker\n" + question + "y\n"
           f"Error: backup path exists and is not a regular file: {card}.quorvix-bak\n")
    assert snapshot(tmp_path) == before

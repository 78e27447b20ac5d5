"""split, driven from outside: one new card per game, read back byte for byte
(each save as import writes it, in the lowest free slots of a formatted
card), the name template and the containers, DexDrive comments kept, every
refusal with nothing written, and split then merge giving back the saves."""

import pytest

import cards
from conftest import SEP, created_blank, is_temporary

QUEST = ("BA", "SLUS-00001", "SAVE0001")
QUEST_TWO = ("BA", "SLUS-00001", "SAVE0002")
EURO = ("BE", "SLES-00002", "EURO")
ODD = ("BE", "SLESP02080", "ODD")  # a letter in the dash's place
TOOL = ("BA", "MYTOOL", "DATA")
NUMBERS = ("BI", "12345", "NUM")


def card():
    """Two saves of SLUS-00001 (one of two blocks), a European save, one whose
    code has a letter for its dash, two with no game code, a deleted save."""
    c = cards.blank()
    cards.add_save(c, [0, 1], QUEST, title=b"Quest", fill=0x10)
    cards.add_save(c, [2], EURO, title=b"Euro: Tour", fill=0x20)
    cards.add_save(c, [3], QUEST_TWO, fill=0x30)
    cards.add_save(c, [4], ("BA", "SLUS-00001", "GONE"), deleted=True, fill=0x40)
    cards.add_save(c, [5], ODD, fill=0x50)
    cards.add_save(c, [6], TOOL, fill=0x60)
    cards.add_save(c, [9, 8, 7], NUMBERS, fill=0x70)
    return bytes(c)


# The cards the fixture splits into: file name, its saves' chains, its line.
GAMES = [
    ("SLUS-00001_1.mcd", [[0, 1], [3]], "(2 save(s), 3 block(s)) for SLUS-00001"),
    ("SLES-00002_1.mcd", [[2]], "(1 save(s), 1 block(s)) for SLES-00002"),
    ("SLES-02080_1.mcd", [[5]], "(1 save(s), 1 block(s)) for SLES-02080"),
    ("unsorted_1.mcd", [[6], [9, 8, 7]], "(2 save(s), 4 block(s)) for unsorted"),
]


def test_one_card_per_game_named_as_duckstation_names_them(run, tmp_path):
    empty = created_blank(run, tmp_path)
    source = card()
    (tmp_path / "card.srm").write_bytes(source)
    r = run("split", "card.srm", "out")
    lines = "".join(f"Wrote out{SEP}{name} {what}\n" for name, _, what in GAMES)
    assert (r.status, r.out, r.err) == (0, "", lines + "Split card.srm into 4 card(s)\n")
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(g[0] for g in GAMES)
    for name, chains, _ in GAMES:
        want = cards.packed(empty, [(source, chain) for chain in chains])
        assert (tmp_path / "out" / name).read_bytes() == want, name
    assert (tmp_path / "card.srm").read_bytes() == source
    assert run("check", *[f"out/{g[0]}" for g in GAMES]).status == 0


def test_default_directory_is_the_working_directory(run, tmp_path):
    (tmp_path / "card.srm").write_bytes(card())
    r = run("split", "card.srm")
    assert r.status == 0, r.err
    assert r.err.splitlines()[0] == "Wrote SLUS-00001_1.mcd (2 save(s), 3 block(s)) for SLUS-00001"
    assert all((tmp_path / g[0]).exists() for g in GAMES)


def test_a_missing_directory_is_made(run, tmp_path):
    (tmp_path / "card.srm").write_bytes(card())
    r = run("split", "card.srm", "a/b")
    assert r.status == 0, r.err
    assert sorted(p.name for p in (tmp_path / "a" / "b").iterdir()) == sorted(g[0] for g in GAMES)


def test_template_fields_and_the_container_its_name_chooses(run, tmp_path):
    empty = created_blank(run, tmp_path)
    source = card()
    (tmp_path / "card.srm").write_bytes(source)
    r = run("split", "--name", "{title} [{region}] {code}.gme", "card.srm", "out")
    assert r.status == 0, r.err
    names = {"Quest [America] SLUS-00001.gme": [[0, 1], [3]],
             "Euro_ Tour [Europe] SLES-00002.gme": [[2]],
             "_ [Europe] SLES-02080.gme": [[5]],  # a save without a title
             "_ [America] unsorted.gme": [[6], [9, 8, 7]]}
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(names)
    for name, chains in names.items():
        data = (tmp_path / "out" / name).read_bytes()
        assert len(data) == cards.GME_HEADER + cards.CARD_SIZE
        assert data[:11] == b"123-456-STD"
        want = cards.packed(empty, [(source, chain) for chain in chains])
        assert data[cards.GME_HEADER:] == want, name


def test_t_chooses_the_container_over_the_name(run, tmp_path):
    (tmp_path / "card.srm").write_bytes(card())
    r = run("split", "-t", "vmp", "card.srm", "out")
    assert r.status == 0, r.err
    warnings = [line for line in r.err.splitlines() if line.startswith("warning:")]
    assert warnings[0] == f"warning: writing vmp into out{SEP}SLUS-00001_1.mcd, whose name says raw"
    assert len(warnings) == 4
    for name, _, _ in GAMES:
        assert len((tmp_path / "out" / name).read_bytes()) == 131200
    assert run("check", "out/SLUS-00001_1.mcd").status == 0


def test_dexdrive_comments_go_with_their_saves(run, tmp_path):
    source = cards.gme(card())
    source = cards.gme_comment(source, 3, b"second quest save")
    source = cards.gme_comment(source, 2, b"euro")
    (tmp_path / "card.gme").write_bytes(source)
    r = run("split", "--name", "{code}.gme", "card.gme", "out")
    assert r.status == 0, r.err
    quest = (tmp_path / "out" / "SLUS-00001.gme").read_bytes()
    # SAVE0002 went from slot 4 to slot 3, after the two-block save.
    assert [quest[64 + 256 * k:64 + 256 * (k + 1)].rstrip(b"\0") for k in range(4)] == [
        b"", b"", b"second quest save", b""]
    euro = (tmp_path / "out" / "SLES-00002.gme").read_bytes()
    assert euro[64:64 + 256].rstrip(b"\0") == b"euro"
    # Into a raw card a comment has nowhere to go.
    assert run("split", "card.gme", "raw").status == 0


def refusal_cases():
    def existing(tmp_path):
        (tmp_path / "out").mkdir()
        (tmp_path / "out" / "SLES-02080_1.mcd").write_bytes(b"precious")

    def file_dir(tmp_path):
        (tmp_path / "out").write_bytes(b"precious")

    return [
        (existing, [], f"output already exists: out{SEP}SLES-02080_1.mcd"),
        (file_dir, [], "cannot split into out: it is not a directory; nothing changed"),
        (None, ["--name", "{region}.mcd"],
         f"the cards of SLES-00002 and SLES-02080 would both be written to out{SEP}Europe.mcd; "
         "nothing changed"),
        # Two saves without a title.
        (None, ["--name", "{title}.mcd"],
         f"the cards of SLES-02080 and unsorted would both be written to out{SEP}_.mcd; "
         "nothing changed"),
        (None, ["--name", "{serial}.mcd"],
         "--name '{serial}.mcd' holds a '{' that begins none of {code}, {title} and {region}"),
        (None, ["--name", "../{code}.mcd"],
         "--name '../{code}.mcd' holds '/': it names a file in the directory written into"),
        (None, ["--name", ""], "--name '' gives the file name '', which names no file"),
    ]


@pytest.mark.parametrize("setup,args,message", refusal_cases(), ids=range(len(refusal_cases())))
def test_refusals_write_nothing(run, tmp_path, setup, args, message):
    (tmp_path / "card.srm").write_bytes(card())
    if setup:
        setup(tmp_path)
    before = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*"))
    r = run("split", *args, "card.srm", "out")
    assert (r.status, r.out, r.err) == (1, "", f"Error: {message}\n")
    assert sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*")) == before
    assert (tmp_path / "card.srm").read_bytes() == card()
    if setup:
        precious = [p for p in tmp_path.rglob("*") if p.is_file() and p.name != "card.srm"]
        assert [p.read_bytes() for p in precious] == [b"precious"]


def test_a_save_the_file_lacks_is_refused(run, tmp_path):
    c = cards.blank()
    cards.add_save(c, [0], QUEST)
    cards.add_save(c, [1, 4], EURO)
    (tmp_path / "cut.gme").write_bytes(cards.gme(c)[:cards.GME_HEADER + 3 * cards.BLOCK])
    r = run("split", "cut.gme", "out")
    assert r.status == 1
    assert r.err.endswith("Error: cannot split the save in slot 2 of cut.gme: the file lacks the "
                          "save's block in slot 5 (it holds 3 of 16 blocks)\n")
    assert not (tmp_path / "out").exists()


def test_a_card_without_saves_splits_into_none(run, tmp_path):
    (tmp_path / "card.srm").write_bytes(bytes(cards.blank()))
    r = run("split", "card.srm", "out")
    assert (r.status, r.err) == (0, "Split card.srm into 0 card(s)\n")
    assert not (tmp_path / "out").exists()


def test_split_then_merge_gives_back_the_saves(run, tmp_path):
    source = card()
    (tmp_path / "card.srm").write_bytes(source)
    assert run("split", "--name", "{code}.vgs", "card.srm", "out").status == 0
    parts = sorted(str(p.relative_to(tmp_path)) for p in (tmp_path / "out").iterdir())
    r = run("merge", "back.mcd", *parts)
    assert r.status == 0, r.err
    assert r.err.endswith("Merged 6 save(s) from 4 file(s) into 1 card(s)\n")
    back = (tmp_path / "back.mcd").read_bytes()
    assert sorted(cards.active_saves(back)) == sorted(cards.active_saves(source))
    assert not [p.name for p in tmp_path.rglob("*") if is_temporary(p.name)]

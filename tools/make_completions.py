#!/usr/bin/env python3
"""Writes the bash, zsh and fish completions of quorvix from the one table
below: completions/quorvix.bash, completions/_quorvix, completions/quorvix.fish.

    tools/make_completions.py           rewrite the three files
    tools/make_completions.py --check   fail when a file differs from what the table gives

The command-line tests check the table against the program's own help, so a
command or option added to the program and not here fails them."""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]

FORMATS = ["raw", "gme", "vgs", "vmp", "mcx"]
SAVE_FORMATS = ["mcs", "raw", "psx", "psv"]
DEVICES = ["auto", "memcarduino", "ps1cardlink", "dexdrive"]

# Card and save files by the names they usually carry (any file completes
# when none matches: quorvix tells a file by its contents).
CARD_SUFFIXES = ["srm", "mcd", "mcr", "gme", "mem", "vgs", "vmp", "vm1", "mcx", "bin", "mcs", "psx",
                 "psv", "mcb", "pda", "ps1", "sav", "mc", "psm", "ddf", "mci"]


def opt(short, long, help, values=None, arg=None):
    """An option: values is a list of words, "file", "dir" or None (a flag
    when arg is None too)."""
    return {"short": short, "long": long, "help": help, "values": values, "arg": arg}


# name, description, options, positionals (each "card", "cards", "file", "dir", "port",
# "command" or "word").
COMMANDS = [
    ("list", "list the saves on card files",
     [opt(None, "json", "print one JSON object per card file")], ["cards"]),
    ("show", "show one save with its icon",
     [opt(None, "json", "print the save as JSON"),
      opt(None, "color", "draw the icon in colour", ["auto", "always", "never"], "WHEN")],
     ["card", "word"]),
    ("icon", "write the icon of a save as a picture",
     [opt("t", "to", "picture format", ["png", "gif"], "FORMAT"),
      opt(None, "frames", "pictures to write", ["first", "all"], "WHICH"),
      opt(None, "scale", "enlarge each pixel", [str(n) for n in (1, 2, 4, 8, 16, 32)], "N")],
     ["card", "word", "file"]),
    ("convert", "write a card in another container",
     [opt("t", "to", "container to write", FORMATS, "FORMAT")], ["card", "file"]),
    ("import", "copy a save into a raw card", [], ["card", "card", "word"]),
    ("delete", "remove a save from a raw card", [], ["card", "word"]),
    ("create", "write a blank formatted card",
     [opt("t", "to", "container to write", FORMATS, "FORMAT")], ["file"]),
    ("export", "write saves of a card to single-save files",
     [opt("t", "to", "save format to write", SAVE_FORMATS, "FORMAT"),
      opt("a", "all", "every active save, each under its own name"),
      opt(None, "name", "the name a save without one gets", [], "NAME"),
      opt(None, "force", "export a chain that disagrees with its size field, as it reads")],
     ["card", "word", "file"]),
    ("copy", "copy a card out of the saves directory", [], ["word", "file"]),
    ("check", "report every problem of card files",
     [opt(None, "json", "print one JSON object per file")], ["cards"]),
    ("repair", "mend what can be mended safely, after a backup",
     [opt("y", "yes", "repair without asking")], ["card"]),
    ("undelete", "bring back a deleted save", [], ["card", "word"]),
    ("setup", "record the emulator memory-card directory", [], []),
    ("install", "put a card into the saves directory",
     [opt("n", "new", "create a new card instead of replacing one")], ["card"]),
    ("read-card", "read a physical memory card into a new file",
     [opt("d", "device", "the card reader", DEVICES, "DEVICE"),
      opt(None, "port-slot", "PS1CardLink card port", ["1", "2"], "SLOT"),
      opt(None, "baud", "line speed", ["115200", "38400"], "RATE"),
      opt("t", "to", "container to write", FORMATS, "FORMAT"),
      opt(None, "list-ports", "list the serial ports")],
     ["port", "file"]),
    ("write-card", "write a card file to a physical memory card",
     [opt("d", "device", "the card reader", DEVICES, "DEVICE"),
      opt(None, "port-slot", "PS1CardLink card port", ["1", "2"], "SLOT"),
      opt(None, "baud", "line speed", ["115200", "38400"], "RATE"),
      opt("y", "yes", "write without asking")],
     ["port", "card"]),
]

PROGRAM_OPTIONS = [opt("h", "help", "print help"), opt("V", "version", "print the version")]


def command_names():
    return [c[0] for c in COMMANDS] + ["help"]


# ---- bash ----------------------------------------------------------------

def valued_spellings():
    """Every spelling of an option that takes a value, as a bash case pattern."""
    spells = []
    for _, _, options, _ in COMMANDS:
        for o in options:
            if o["arg"]:
                for s in ([f"-{o['short']}"] if o["short"] else []) + [f"--{o['long']}"]:
                    if s not in spells:
                        spells.append(s)
    return " | ".join(spells)


def bash():
    names = " ".join(command_names())
    pattern = "|".join(s for suffix in CARD_SUFFIXES for s in (suffix, suffix.upper()))
    lines = [
        "# bash completion for quorvix                                 -*- shell-script -*-",
        "# Written by tools/make_completions.py from its table; edit the table, not this file.",
        "",
        "# Card and save files by the names they usually carry, and directories; any",
        "# file when none matches (quorvix tells a card by its contents, not its name).",
        "_quorvix_cards()",
        "{",
        "    local IFS=$'\\n' cur=$1 found restore=\"\"",
        "    shopt -q extglob || { shopt -s extglob; restore=\"shopt -u extglob\"; }",
        f"    found=$(compgen -f -X '!*.@({pattern})' -- \"$cur\")",
        "    $restore",
        "    [[ -n $found ]] || found=$(compgen -f -- \"$cur\")",
        "    COMPREPLY+=($found $(compgen -d -- \"$cur\"))",
        "}",
        "",
        "_quorvix_files() { local IFS=$'\\n'; COMPREPLY+=($(compgen -f -- \"$1\")); }",
        "_quorvix_dirs() { local IFS=$'\\n'; COMPREPLY+=($(compgen -d -- \"$1\")); }",
        "_quorvix_ports() { local IFS=$'\\n'; COMPREPLY+=($(compgen -f -- \"${1:-/dev/tty}\")); }",
        "",
        "_quorvix()",
        "{",
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}",
        f"    local commands=\"{names}\"",
        "    local command=\"\" i positional=0",
        "    for ((i = 1; i < COMP_CWORD; i++)); do",
        "        case ${COMP_WORDS[i]} in",
        "            -*) ;;",
        "            *) command=${COMP_WORDS[i]}; break ;;",
        "        esac",
        "    done",
        "    COMPREPLY=()",
        "",
        "    if [[ -z $command ]]; then",
        "        if [[ $cur == -* ]]; then",
        "            COMPREPLY=($(compgen -W \"-h --help -V --version\" -- \"$cur\"))",
        "        else",
        "            COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))",
        "        fi",
        "        return",
        "    fi",
        "",
        "    local options=\"-h --help\" kinds=\"\"",
        "    case $command in",
    ]
    for name, _, options, positionals in COMMANDS:
        words = " ".join(w for o in options for w in
                         ((["-" + o["short"]] if o["short"] else []) + ["--" + o["long"]]))
        lines.append(f"        {name})")
        if words:
            lines.append(f"            options+=\" {words}\"")
        valued = [o for o in options if o["arg"]]
        if valued:
            lines.append("            case $prev in")
            for o in valued:
                spell = " | ".join((["-" + o["short"]] if o["short"] else []) + ["--" + o["long"]])
                lines.append(f"                {spell}) COMPREPLY=($(compgen -W "
                             f"\"{' '.join(o['values'])}\" -- \"$cur\")); return ;;")
            lines.append("            esac")
        lines.append(f"            kinds=\"{' '.join(positionals)}\" ;;")
    lines += [
        "        help) COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\")); return ;;",
        "        *) return ;;",
        "    esac",
        "",
        "    if [[ $cur == -* ]]; then",
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))",
        "        return",
        "    fi",
        "    # Which positional is being typed: the words after the command that are",
        "    # neither options nor their values.",
        "    for ((i = i + 1; i < COMP_CWORD; i++)); do",
        "        case ${COMP_WORDS[i]} in",
        "            --*=*) ;;",
        f"            {valued_spellings()}) ((i++)) ;;",
        "            -*) ;;",
        "            *) ((positional++)) ;;",
        "        esac",
        "    done",
        "    local -a kind=($kinds)",
        "    local this=${kind[positional]:-${kind[-1]:-}}",
        "    case $this in",
        "        card | cards) _quorvix_cards \"$cur\" ;;",
        "        file) _quorvix_files \"$cur\" ;;",
        "        dir) _quorvix_dirs \"$cur\" ;;",
        "        port) _quorvix_ports \"$cur\" ;;",
        "    esac",
        "} &&",
        "    complete -F _quorvix -o filenames quorvix",
        "",
    ]
    return "\n".join(lines)


# ---- zsh -----------------------------------------------------------------

def zsh_positional(kind, index):
    if kind in ("card", "cards"):
        spec = "'*:card file:'" if kind == "cards" else f"'{index}:card:'"
        return spec + '"$card_files"'
    action = {"file": "_files", "dir": "_files -/", "port": "_files -g \"/dev/tty*\"",
              "word": " ", "command": "_quorvix_commands"}[kind]
    return f"'{index}:{kind}:{action}'"


def zsh():
    lines = [
        "#compdef quorvix",
        "# zsh completion for quorvix",
        "# Written by tools/make_completions.py from its table; edit the table, not this file.",
        "",
        "local -a commands",
        "commands=(",
    ]
    for name, about, _, _ in COMMANDS:
        lines.append(f"  '{name}:{about}'")
    lines += ["  'help:print the help of a command'", ")",
              "local card_files='_files -g \"*.(#i)(" + "|".join(CARD_SUFFIXES) + ")(-.)\"'",
              "",
              "_quorvix_commands() { _describe -t commands 'quorvix command' commands; }",
              "",
              "_quorvix_command() {",
              "  case $words[1] in"]
    for name, _, options, positionals in COMMANDS:
        args = ["'(- *)'{-h,--help}'[print help]'"]
        for o in options:
            spells = ([f"-{o['short']}"] if o["short"] else []) + [f"--{o['long']}"]
            excl = "(" + " ".join(spells) + ")"
            names = "{" + ",".join(spells) + "}" if len(spells) > 1 else spells[0]
            value = ""
            if o["arg"]:
                value = f":{o['arg'].lower()}:({' '.join(o['values'])})"
            args.append(f"'{excl}'{names}'[{o['help']}]{value}'")
        for index, kind in enumerate(positionals, 1):
            args.append(zsh_positional(kind, index))
        lines.append(f"    {name}) _arguments \\")
        for a in args[:-1]:
            lines.append(f"        {a} \\")
        lines.append(f"        {args[-1]} ;;")
    lines += [
        "    help) _quorvix_commands ;;",
        "  esac",
        "}",
        "",
        "_arguments -C \\",
        "  '(- *)'{-h,--help}'[print help]' \\",
        "  '(- *)'{-V,--version}'[print the version]' \\",
        "  '1:command:->command' \\",
        "  '*::argument:->argument'",
        "case $state in",
        "  command) _quorvix_commands ;;",
        "  argument) _quorvix_command ;;",
        "esac",
        "",
    ]
    return "\n".join(lines)


# ---- fish ----------------------------------------------------------------

def fish():
    names = " ".join(command_names())
    lines = [
        "# fish completion for quorvix",
        "# Written by tools/make_completions.py from its table; edit the table, not this file.",
        "",
        f"set -l commands {names}",
        "",
        "# Card and save files by the names they usually carry, and directories.",
        "function __quorvix_cards",
        "    set -l token (commandline -ct)",
        "    for f in $token*",
        "        if test -d $f",
        "            echo $f/",
        f"        else if string match -qir '\\.({'|'.join(CARD_SUFFIXES)})$' -- $f",
        "            echo $f",
        "        end",
        "    end",
        "end",
        "",
        "complete -c quorvix -f",
        "complete -c quorvix -n \"not __fish_seen_subcommand_from $commands\" -s h -l help -d 'Print help'",
        "complete -c quorvix -n \"not __fish_seen_subcommand_from $commands\" -s V -l version -d 'Print the version'",
    ]
    for name, about, _, _ in COMMANDS:
        lines.append(f"complete -c quorvix -n \"not __fish_seen_subcommand_from $commands\" -a {name} "
                     f"-d '{about.capitalize()}'")
    lines.append("complete -c quorvix -n \"not __fish_seen_subcommand_from $commands\" -a help "
                 "-d 'Print the help of a command'")
    lines.append("")
    lines.append("complete -c quorvix -n \"__fish_seen_subcommand_from $commands\" -s h -l help "
                 "-d 'Print help'")
    lines.append("complete -c quorvix -n \"__fish_seen_subcommand_from help\" -a \"$commands\"")
    for name, _, options, positionals in COMMANDS:
        cond = f"-n \"__fish_seen_subcommand_from {name}\""
        for o in options:
            spell = (f"-s {o['short']} " if o["short"] else "") + f"-l {o['long']}"
            if o["arg"]:
                lines.append(f"complete -c quorvix {cond} {spell} -x -a '{' '.join(o['values'])}' "
                             f"-d '{o['help'].capitalize()}'")
            else:
                lines.append(f"complete -c quorvix {cond} {spell} -d '{o['help'].capitalize()}'")
        kinds = set(positionals)
        if kinds & {"card", "cards"}:
            lines.append(f"complete -c quorvix {cond} -a '(__quorvix_cards)'")
        if kinds & {"file", "dir", "port"}:
            lines.append(f"complete -c quorvix {cond} -F")
    lines.append("")
    return "\n".join(lines)


OUTPUTS = {
    ROOT / "completions" / "quorvix.bash": bash,
    ROOT / "completions" / "_quorvix": zsh,
    ROOT / "completions" / "quorvix.fish": fish,
}


def main():
    check = sys.argv[1:] == ["--check"]
    stale = []
    for path, make in OUTPUTS.items():
        text = make()
        if check:
            if not path.exists() or path.read_text() != text:
                stale.append(path.name)
        else:
            path.write_text(text)
    if stale:
        print("out of date (run tools/make_completions.py): " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the bash, zsh and fish completions of quorvix from the program's own
description of its command line (`quorvix --describe-cli`):
completions/quorvix.bash, completions/_quorvix, completions/quorvix.fish.

    tools/make_completions.py [QUORVIX]           rewrite the three files
    tools/make_completions.py --check [QUORVIX]   fail when a file differs from what the program gives

QUORVIX is the program: the argument, else $QUORVIX, else build/quorvix. The
files are committed (the package installs them from the source tree), so run
this after changing a command's arguments; the command-line tests run
--check against the built program."""

import sys

from cli_description import ROOT, arguments, describe, spellings, takes_command, write_or_check

# Card and save files by the names they usually carry (any file completes
# when none matches: quorvix tells a file by its contents).
CARD_SUFFIXES = ["srm", "mcd", "mcr", "gme", "mem", "vgs", "vmp", "vm1", "mcx", "bin", "mcs", "psx",
                 "psv", "mcb", "pda", "ps1", "sav", "mc", "psm", "ddf", "mci"]

# The values that name files, directories or ports, which the shells complete
# from the file system; a save is completed from the card typed before it, by
# the program itself; the others (a name) have nothing to offer.
PATH_KINDS = {"card", "file", "dir", "port"}

# The program's hidden option that prints a card's saves, one
# "{candidate}\t{description}" a line, made safe for any shell.
COMPLETE_SAVES = "--complete-saves"

HEADER = "# Written by tools/make_completions.py from `quorvix --describe-cli`; edit the program, not this file."


class Surface:
    """The description, arranged as the generators want it."""

    def __init__(self, description):
        self.program_options = description["options"]
        self.commands = description["commands"]
        self.help_option = next(o for o in self.program_options if o.get("role") == "help")

    def names(self):
        return [c["name"] for c in self.commands]


def own_options(command):
    """The options of a command but its help flag."""
    return [o for o in command["options"] if o.get("role") != "help"]


def kinds(command):
    """Each positional's kind, "cards" for one that takes many cards."""
    return ["cards" if p["kind"] == "card" and p["many"] else p["kind"]
            for p in command["positionals"]]


def save_cards(command):
    """For each save positional of the command, by its 0-based index, the
    index of the card it is a save of: the positional typed just before it."""
    found = {}
    positionals = command["positionals"]
    for index, p in enumerate(positionals):
        if p["kind"] == "save":
            if index == 0 or positionals[index - 1]["kind"] != "card":
                raise SystemExit(f"{command['name']} {p['name']}: a save follows its card")
            found[index] = index - 1
    return found


def quoted(text, quote_escape):
    """`text` for a single-quoted shell word."""
    return text.replace("'", quote_escape)


# ---- bash ----------------------------------------------------------------

def valued_spellings(surface):
    """Every spelling of an option that takes a value, as a bash case pattern."""
    spells = []
    for command in surface.commands:
        for o in own_options(command):
            if o["value"]:
                for s in spellings(o):
                    if s not in spells:
                        spells.append(s)
    return " | ".join(spells)


def bash_value(option):
    value = option["value"]
    if value["kind"] in PATH_KINDS and not value["values"]:
        helper = {"card": "_quorvix_cards", "file": "_quorvix_files", "dir": "_quorvix_dirs",
                  "port": "_quorvix_ports"}[value["kind"]]
        return f"{helper} \"$cur\"; return ;;"
    return f"COMPREPLY=($(compgen -W \"{' '.join(value['values'])}\" -- \"$cur\")); return ;;"


def bash(surface):
    names = " ".join(surface.names())
    pattern = "|".join(s for suffix in CARD_SUFFIXES for s in (suffix, suffix.upper()))
    program_words = " ".join(s for o in surface.program_options for s in spellings(o))
    lines = [
        "# bash completion for quorvix                                 -*- shell-script -*-",
        HEADER,
        "",
        "# Card and save files by the names they usually carry, and directories; any",
        "# file when none matches (quorvix tells a card by its contents, not its name).",
        "_quorvix_cards()",
        "{",
        "    local IFS=$'\\n' cur=$1 found restore=\"\"",
        "    shopt -q extglob || { shopt -s extglob; restore=1; }",
        f"    found=$(compgen -f -X '!*.@({pattern})' -- \"$cur\")",
        "    [[ -z $restore ]] || shopt -u extglob",
        "    [[ -n $found ]] || found=$(compgen -f -- \"$cur\")",
        "    COMPREPLY+=($found $(compgen -d -- \"$cur\"))",
        "}",
        "",
        "_quorvix_files() { local IFS=$'\\n'; COMPREPLY+=($(compgen -f -- \"$1\")); }",
        "_quorvix_dirs() { local IFS=$'\\n'; COMPREPLY+=($(compgen -d -- \"$1\")); }",
        "_quorvix_ports() { local IFS=$'\\n'; COMPREPLY+=($(compgen -f -- \"${1:-/dev/tty}\")); }",
        "",
        "# A word as typed, as the text it stands for, in REPLY: quotes and",
        "# backslashes taken away, a leading ~ made $HOME. Nothing is expanded or run.",
        "_quorvix_unquote()",
        "{",
        "    local word=$1 c i",
        "    REPLY=\"\"",
        "    [[ $word == \"~\" || $word == \"~/\"* ]] && word=$HOME${word:1}",
        "    for ((i = 0; i < ${#word}; i++)); do",
        "        c=${word:i:1}",
        "        case $c in",
        "            \\\\) ((i++)); REPLY+=${word:i:1} ;;",
        "            \\' | \\\") ;;",
        "            *) REPLY+=$c ;;",
        "        esac",
        "    done",
        "}",
        "",
        "# The saves of the card typed as $1 that begin with $2: slot numbers and save",
        f"# names, as `quorvix {COMPLETE_SAVES}` prints them (the program reads the",
        "# card, and makes its names safe). Each is compared and stored, never run.",
        "_quorvix_saves()",
        "{",
        "    local card prefix line",
        "    _quorvix_unquote \"$1\"; card=$REPLY",
        "    _quorvix_unquote \"$2\"; prefix=$REPLY",
        "    while IFS= read -r line; do",
        "        line=${line%%$'\\t'*}",
        "        [[ $line == \"$prefix\"* ]] && COMPREPLY+=(\"$line\")",
        f"    done < <(command quorvix {COMPLETE_SAVES} \"$card\" 2>/dev/null)",
        "}",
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
        f"            COMPREPLY=($(compgen -W \"{program_words}\" -- \"$cur\"))",
        "        else",
        "            COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))",
        "        fi",
        "        return",
        "    fi",
        "",
        f"    local options=\"{' '.join(spellings(surface.help_option))}\" kinds=\"\"",
        "    case $command in",
    ]
    for command in surface.commands:
        name = command["name"]
        if takes_command(command):
            lines.append(f"        {name}) COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\")); return ;;")
            continue
        options = own_options(command)
        words = " ".join(s for o in options for s in spellings(o))
        lines.append(f"        {name})")
        if words:
            lines.append(f"            options+=\" {words}\"")
        valued = [o for o in options if o["value"]]
        if valued:
            lines.append("            case $prev in")
            for o in valued:
                lines.append(f"                {' | '.join(spellings(o))}) {bash_value(o)}")
            lines.append("            esac")
        lines.append(f"            kinds=\"{' '.join(kinds(command))}\" ;;")
    lines += [
        "        *) return ;;",
        "    esac",
        "",
        "    if [[ $cur == -* ]]; then",
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))",
        "        return",
        "    fi",
        "    # Which positional is being typed: the words after the command that are",
        "    # neither options nor their values.",
        "    local -a typed=()",
        "    for ((i = i + 1; i < COMP_CWORD; i++)); do",
        "        case ${COMP_WORDS[i]} in",
        "            --*=*) ;;",
        f"            {valued_spellings(surface)}) ((i++)) ;;",
        "            -*) ;;",
        "            *) typed+=(\"${COMP_WORDS[i]}\"); ((positional++)) ;;",
        "        esac",
        "    done",
        "    local -a kind=($kinds)",
        "    local this=${kind[positional]:-${kind[-1]:-}}",
        "    case $this in",
        "        card | cards) _quorvix_cards \"$cur\" ;;",
        "        file) _quorvix_files \"$cur\" ;;",
        "        dir) _quorvix_dirs \"$cur\" ;;",
        "        port) _quorvix_ports \"$cur\" ;;",
        "        # A save follows its card; a save kind that stands last is no many-kind.",
        "        save) [[ ${kind[positional]:-} == save ]] && _quorvix_saves \"${typed[positional-1]}\" \"$cur\" ;;",
        "    esac",
        "} &&",
        "    complete -F _quorvix -o filenames quorvix",
        "",
    ]
    return "\n".join(lines)


# ---- zsh -----------------------------------------------------------------

def zsh_text(text):
    """Text for a single-quoted zsh word inside an _arguments or _describe spec."""
    text = text.replace("\\", "\\\\").replace("[", "\\[").replace("]", "\\]").replace(":", "\\:")
    return quoted(text, "'\\''")


ZSH_PATHS = {"file": "_files", "dir": "_files -/", "port": "_files -g \"/dev/tty*\""}


def zsh_positional(positional, index, card_index=None):
    message = zsh_text(positional["name"].lower())
    if positional["kind"] == "save":
        return f"'{index}:{message}:_quorvix_saves {card_index + 1}'"
    if positional["kind"] == "card":
        spec = f"'*:{message}:'" if positional["many"] else f"'{index}:{message}:'"
        return spec + '"$card_files"'
    action = ZSH_PATHS.get(positional["kind"], " ")
    return f"'{index}:{message}:{action}'"


def zsh_option(option):
    spells = spellings(option)
    if option.get("role"):
        excl = "(- *)"
    else:
        excl = "(" + " ".join(spells) + ")"
    names = "{" + ",".join(spells) + "}" if len(spells) > 1 else spells[0]
    value = ""
    if option["value"]:
        kind = option["value"]["kind"]
        message = zsh_text(option["value"]["name"].lower())
        if kind == "card" and not option["value"]["values"]:
            value = f":{message}:'\"$card_files\"'"
        elif kind in ZSH_PATHS and not option["value"]["values"]:
            value = f":{message}:{ZSH_PATHS[kind]}"
        else:
            value = f":{message}:({' '.join(option['value']['values'])})"
    return f"'{excl}'{names}'[{zsh_text(option['description'])}]{value}'"


def zsh(surface):
    lines = [
        "#compdef quorvix",
        "# zsh completion for quorvix",
        HEADER,
        "",
        "local -a commands",
        "commands=(",
    ]
    for command in surface.commands:
        lines.append(f"  '{command['name']}:{zsh_text(command['description'])}'")
    lines += [")",
              "local card_files='_files -g \"*.(#i)(" + "|".join(CARD_SUFFIXES) + ")(-.)\"'",
              "",
              "_quorvix_commands() { _describe -t commands 'quorvix command' commands; }",
              "",
              "# The saves of the card that is argument N of the command, the last argument",
              "# (_arguments passes compadd's options before it): slot numbers and save names,",
              f"# as `quorvix {COMPLETE_SAVES}` prints them (the program reads the card, and",
              "# makes its names safe). They are offered as they are, never run.",
              "_quorvix_saves() {",
              "  local card=${(Q)line[${@[-1]}]} entry",
              "  local -a saves descriptions",
              "  [[ $card == '~' || $card == '~/'* ]] && card=$HOME${card#\\~}",
              f"  for entry in ${{(f)\"$(command quorvix {COMPLETE_SAVES} \"$card\" 2>/dev/null)\"}}; do",
              "    saves+=(\"${entry%%$'\\t'*}\")",
              "    descriptions+=(\"${entry%%$'\\t'*}  -- ${entry#*$'\\t'}\")",
              "  done",
              "  compadd \"${@[1,-2]}\" -l -d descriptions -a saves",
              "}",
              "",
              "_quorvix_command() {",
              "  case $words[1] in"]
    for command in surface.commands:
        name = command["name"]
        if takes_command(command):
            lines.append(f"    {name}) _quorvix_commands ;;")
            continue
        args = [zsh_option(o) for o in command["options"]]
        cards = save_cards(command)
        for index, positional in enumerate(command["positionals"], 1):
            args.append(zsh_positional(positional, index, cards.get(index - 1)))
        lines.append(f"    {name}) _arguments \\")
        for a in args[:-1]:
            lines.append(f"        {a} \\")
        lines.append(f"        {args[-1]} ;;")
    lines += [
        "  esac",
        "}",
        "",
        "_arguments -C \\",
        *[f"  {zsh_option(o)} \\" for o in surface.program_options],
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

def fish_text(text):
    """Text for a single-quoted fish word."""
    return quoted(text.replace("\\", "\\\\"), "\\'")


def fish_names(option):
    return (f"-s {option['short']} " if option["short"] else "") + \
        (f"-l {option['long']}" if option["long"] else "")


def fish(surface):
    names = " ".join(surface.names())
    anywhere = "-n \"not __fish_seen_subcommand_from $commands\""
    lines = [
        "# fish completion for quorvix",
        HEADER,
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
        "# The saves of the card that is argument $argv[1] of the command, when argument",
        "# $argv[2] is being typed: slot numbers and save names with what they are, as",
        f"# `quorvix {COMPLETE_SAVES}` prints them (the program reads the card, and makes",
        "# its names safe). They are offered as they are, never run.",
        "function __quorvix_saves",
        "    set -l typed",
        "    set -l command",
        "    set -l value 0",
        "    for word in (commandline -opc)[2..-1]",
        "        if test $value = 1",
        "            set value 0",
        "        else if string match -q -- '-*' $word",
        f"            contains -- $word {' '.join(valued_spellings(surface).split(' | '))}; and set value 1",
        "        else if test -z \"$command\"",
        "            set command $word",
        "        else",
        "            set -a typed $word",
        "        end",
        "    end",
        "    test (count $typed) -eq (math $argv[2] - 1); or return",
        "    set -l card (string replace -r '^~(?=/|$)' -- $HOME $typed[$argv[1]])",
        f"    command quorvix {COMPLETE_SAVES} $card 2>/dev/null",
        "end",
        "",
        "complete -c quorvix -f",
    ]
    for o in surface.program_options:
        lines.append(f"complete -c quorvix {anywhere} {fish_names(o)} -d '{fish_text(o['description'])}'")
    for command in surface.commands:
        lines.append(f"complete -c quorvix {anywhere} -a {command['name']} "
                     f"-d '{fish_text(command['description'])}'")
    lines.append("")
    lines.append(f"complete -c quorvix -n \"__fish_seen_subcommand_from $commands\" "
                 f"{fish_names(surface.help_option)} -d '{fish_text(surface.help_option['description'])}'")
    for command in surface.commands:
        if takes_command(command):
            lines.append(f"complete -c quorvix -n \"__fish_seen_subcommand_from {command['name']}\" "
                         "-a \"$commands\"")
    for command in surface.commands:
        if takes_command(command):
            continue
        cond = f"-n \"__fish_seen_subcommand_from {command['name']}\""
        for o in own_options(command):
            spell = fish_names(o)
            describe_it = f"-d '{fish_text(o['description'])}'"
            value = o["value"]
            if not value:
                lines.append(f"complete -c quorvix {cond} {spell} {describe_it}")
            elif value["kind"] in PATH_KINDS and not value["values"]:
                lines.append(f"complete -c quorvix {cond} {spell} -r -F {describe_it}")
            else:
                lines.append(f"complete -c quorvix {cond} {spell} -x -a '{' '.join(value['values'])}' "
                             f"{describe_it}")
        kinds_here = set(p["kind"] for p in command["positionals"])
        if "card" in kinds_here:
            lines.append(f"complete -c quorvix {cond} -a '(__quorvix_cards)'")
        for save, card in save_cards(command).items():
            lines.append(f"complete -c quorvix {cond} -a '(__quorvix_saves {card + 1} {save + 1})'")
        if kinds_here & {"file", "dir", "port"}:
            lines.append(f"complete -c quorvix {cond} -F")
    lines.append("")
    return "\n".join(lines)


def main():
    check, program = arguments(sys.argv[1:])
    surface = Surface(describe(program))
    outputs = {
        ROOT / "completions" / "quorvix.bash": bash(surface),
        ROOT / "completions" / "_quorvix": zsh(surface),
        ROOT / "completions" / "quorvix.fish": fish(surface),
    }
    return write_or_check(outputs, check, "tools/make_completions.py")


if __name__ == "__main__":
    sys.exit(main())

# bash completion for quorvix                                 -*- shell-script -*-
# Written by tools/make_completions.py from `quorvix --describe-cli`; edit the program, not this file.

# Card and save files by the names they usually carry, and directories; any
# file when none matches (quorvix tells a card by its contents, not its name).
_quorvix_cards()
{
    local IFS=$'\n' cur=$1 found restore=""
    shopt -q extglob || { shopt -s extglob; restore=1; }
    found=$(compgen -f -X '!*.@(srm|SRM|mcd|MCD|mcr|MCR|gme|GME|mem|MEM|vgs|VGS|vmp|VMP|vm1|VM1|mcx|MCX|bin|BIN|mcs|MCS|psx|PSX|psv|PSV|mcb|MCB|pda|PDA|ps1|PS1|sav|SAV|mc|MC|psm|PSM|ddf|DDF|mci|MCI)' -- "$cur")
    [[ -z $restore ]] || shopt -u extglob
    [[ -n $found ]] || found=$(compgen -f -- "$cur")
    COMPREPLY+=($found $(compgen -d -- "$cur"))
}

_quorvix_files() { local IFS=$'\n'; COMPREPLY+=($(compgen -f -- "$1")); }
_quorvix_dirs() { local IFS=$'\n'; COMPREPLY+=($(compgen -d -- "$1")); }
_quorvix_ports() { local IFS=$'\n'; COMPREPLY+=($(compgen -f -- "${1:-/dev/tty}")); }

# A word as typed, as the text it stands for, in REPLY: quotes and
# backslashes taken away, a leading ~ made $HOME. Nothing is expanded or run.
_quorvix_unquote()
{
    local word=$1 c i
    REPLY=""
    [[ $word == "~" || $word == "~/"* ]] && word=$HOME${word:1}
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        case $c in
            \\) ((i++)); REPLY+=${word:i:1} ;;
            \' | \") ;;
            *) REPLY+=$c ;;
        esac
    done
}

# The saves of the card typed as $1 that begin with $2: slot numbers and save
# names, as `quorvix --complete-saves` prints them (the program reads the
# card, and makes its names safe). Each is compared and stored, never run.
_quorvix_saves()
{
    local card prefix line
    _quorvix_unquote "$1"; card=$REPLY
    _quorvix_unquote "$2"; prefix=$REPLY
    while IFS= read -r line; do
        line=${line%%$'\t'*}
        [[ $line == "$prefix"* ]] && COMPREPLY+=("$line")
    done < <(command quorvix --complete-saves "$card" 2>/dev/null)
}

_quorvix()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="list browse convert import delete copy setup install create show icon check repair undelete comment rename export split merge read-card write-card help"
    local command="" i positional=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    COMPREPLY=()

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help -V --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options="-h --help" kinds=""
    case $command in
        list)
            options+=" --json"
            kinds="cards" ;;
        browse)
            options+=" --color"
            case $prev in
                --color) COMPREPLY=($(compgen -W "auto always never" -- "$cur")); return ;;
            esac
            kinds="card card" ;;
        convert)
            options+=" -t --to"
            case $prev in
                -t | --to) COMPREPLY=($(compgen -W "raw gme vgs vmp mcx" -- "$cur")); return ;;
            esac
            kinds="card file" ;;
        import)
            options+=" --as -a --all --skip-existing"
            case $prev in
                --as) COMPREPLY=($(compgen -W "" -- "$cur")); return ;;
            esac
            kinds="card card save" ;;
        delete)
            kinds="card save" ;;
        copy)
            kinds="text file" ;;
        setup)
            options+=" --show"
            kinds="dir" ;;
        install)
            options+=" -n --new"
            kinds="card" ;;
        create)
            options+=" -t --to"
            case $prev in
                -t | --to) COMPREPLY=($(compgen -W "raw gme vgs vmp mcx" -- "$cur")); return ;;
            esac
            kinds="file" ;;
        show)
            options+=" --json --color"
            case $prev in
                --color) COMPREPLY=($(compgen -W "auto always never" -- "$cur")); return ;;
            esac
            kinds="card save" ;;
        icon)
            options+=" -t --to --frames --scale"
            case $prev in
                -t | --to) COMPREPLY=($(compgen -W "png gif" -- "$cur")); return ;;
                --frames) COMPREPLY=($(compgen -W "first all" -- "$cur")); return ;;
                --scale) COMPREPLY=($(compgen -W "1 2 4 8 16 32" -- "$cur")); return ;;
            esac
            kinds="card save file" ;;
        check)
            options+=" --json"
            kinds="cards" ;;
        repair)
            options+=" -y --yes"
            kinds="card" ;;
        undelete)
            kinds="card save" ;;
        comment)
            kinds="card save text" ;;
        rename)
            options+=" --region"
            case $prev in
                --region) COMPREPLY=($(compgen -W "america europe japan" -- "$cur")); return ;;
            esac
            kinds="card save text" ;;
        export)
            options+=" -t --to -a --all --name --force"
            case $prev in
                -t | --to) COMPREPLY=($(compgen -W "mcs raw psx psv" -- "$cur")); return ;;
                --name) COMPREPLY=($(compgen -W "" -- "$cur")); return ;;
            esac
            kinds="card save file" ;;
        split)
            options+=" -t --to --name"
            case $prev in
                -t | --to) COMPREPLY=($(compgen -W "raw gme vgs vmp mcx" -- "$cur")); return ;;
                --name) COMPREPLY=($(compgen -W "" -- "$cur")); return ;;
            esac
            kinds="card dir" ;;
        merge)
            options+=" -t --to"
            case $prev in
                -t | --to) COMPREPLY=($(compgen -W "raw gme vgs vmp mcx" -- "$cur")); return ;;
            esac
            kinds="file cards" ;;
        read-card)
            options+=" -d --device --port-slot --baud -t --to --list-ports"
            case $prev in
                -d | --device) COMPREPLY=($(compgen -W "auto memcarduino ps1cardlink dexdrive" -- "$cur")); return ;;
                --port-slot) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
                --baud) COMPREPLY=($(compgen -W "115200 38400" -- "$cur")); return ;;
                -t | --to) COMPREPLY=($(compgen -W "raw gme vgs vmp mcx" -- "$cur")); return ;;
            esac
            kinds="port file" ;;
        write-card)
            options+=" -d --device --port-slot --baud -y --yes"
            case $prev in
                -d | --device) COMPREPLY=($(compgen -W "auto memcarduino ps1cardlink dexdrive" -- "$cur")); return ;;
                --port-slot) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
                --baud) COMPREPLY=($(compgen -W "115200 38400" -- "$cur")); return ;;
            esac
            kinds="port card" ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
        *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # Which positional is being typed: the words after the command that are
    # neither options nor their values.
    local -a typed=()
    for ((i = i + 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --*=*) ;;
            --color | -t | --to | --as | --frames | --scale | --region | --name | -d | --device | --port-slot | --baud) ((i++)) ;;
            -*) ;;
            *) typed+=("${COMP_WORDS[i]}"); ((positional++)) ;;
        esac
    done
    local -a kind=($kinds)
    local this=${kind[positional]:-${kind[-1]:-}}
    case $this in
        card | cards) _quorvix_cards "$cur" ;;
        file) _quorvix_files "$cur" ;;
        dir) _quorvix_dirs "$cur" ;;
        port) _quorvix_ports "$cur" ;;
        # A save follows its card; a save kind that stands last is no many-kind.
        save) [[ ${kind[positional]:-} == save ]] && _quorvix_saves "${typed[positional-1]}" "$cur" ;;
    esac
} &&
    complete -F _quorvix -o filenames quorvix

# bash completion for quorvix                                 -*- shell-script -*-

# Card and save files by the names they usually carry; any file when none
# matches (quorvix tells a card by its contents, not its name).
_quorvix_cards()
{
    local IFS=$'\n' cur=$1 found restore=""
    shopt -q extglob || { shopt -s extglob; restore="shopt -u extglob"; }
    found=$(compgen -f -X '!*.@(srm|SRM|mcd|MCD|mcr|MCR|gme|GME|mem|MEM|vgs|VGS|vmp|VMP|VM1|mcx|MCX|bin|BIN|mcs|MCS|psx|PSX|psv|PSV|mcb|MCB|pda|PDA|ps1|PS1|sav|SAV)' -- "$cur")
    $restore
    [[ -n $found ]] || found=$(compgen -f -- "$cur")
    COMPREPLY+=($found $(compgen -d -- "$cur"))
}

_quorvix()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="list convert import delete create setup copy install help"
    local command="" i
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

    local options="-h --help"
    case $command in
        convert | create)
            options+=" -t --to"
            case $prev in
                -t | --to) COMPREPLY=($(compgen -W "raw gme vgs vmp mcx" -- "$cur")); return ;;
            esac ;;
        install) options+=" -n --new" ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
        setup) options+="" ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        setup) ;;
        *) _quorvix_cards "$cur" ;;
    esac
} &&
    complete -F _quorvix -o filenames quorvix

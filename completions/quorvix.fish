# fish completion for quorvix

set -l commands list convert import delete create setup copy install help

function __quorvix_cards
    set -l token (commandline -ct)
    set -l found
    for suffix in srm mcd mcr gme mem vgs vmp VMP VM1 mcx bin mcs psx psv PSV mcb pda ps1 sav
        for f in $token*.$suffix
            test -f $f; and set -a found $f
        end
    end
    for d in $token*/
        set -a found $d
    end
    printf '%s\n' $found
end

complete -c quorvix -f
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Print help'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print the version'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the saves on card files'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Write a card in another container'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a import -d 'Copy a save into a raw card'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a delete -d 'Remove a save from a raw card'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a create -d 'Write a blank formatted card'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a setup -d 'Record the emulator memory-card directory'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a copy -d 'Copy a card out of that directory'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a install -d 'Put a card into that directory'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the help of a command'

complete -c quorvix -n "__fish_seen_subcommand_from $commands" -s h -l help -d 'Print help'
complete -c quorvix -n "__fish_seen_subcommand_from convert create" -s t -l to -x -a 'raw gme vgs vmp mcx' -d 'Container to write'
complete -c quorvix -n "__fish_seen_subcommand_from install" -s n -l new -d 'Create a new card instead of replacing one'
complete -c quorvix -n "__fish_seen_subcommand_from help" -a "$commands"
complete -c quorvix -n "__fish_seen_subcommand_from list convert import delete install" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from convert create copy" -F

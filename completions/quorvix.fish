# fish completion for quorvix
# Written by tools/make_completions.py from its table; edit the table, not this file.

set -l commands list show icon convert import delete create export copy check repair undelete setup install read-card write-card help

# Card and save files by the names they usually carry, and directories.
function __quorvix_cards
    set -l token (commandline -ct)
    for f in $token*
        if test -d $f
            echo $f/
        else if string match -qir '\.(srm|mcd|mcr|gme|mem|vgs|vmp|vm1|mcx|bin|mcs|psx|psv|mcb|pda|ps1|sav|mc|psm|ddf|mci)$' -- $f
            echo $f
        end
    end
end

complete -c quorvix -f
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Print help'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print the version'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the saves on card files'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a show -d 'Show one save with its icon'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a icon -d 'Write the icon of a save as a picture'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Write a card in another container'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a import -d 'Copy a save into a raw card'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a delete -d 'Remove a save from a raw card'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a create -d 'Write a blank formatted card'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a export -d 'Write saves of a card to single-save files'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a copy -d 'Copy a card out of the saves directory'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a check -d 'Report every problem of card files'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a repair -d 'Mend what can be mended safely, after a backup'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a undelete -d 'Bring back a deleted save'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a setup -d 'Record the emulator memory-card directory'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a install -d 'Put a card into the saves directory'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a read-card -d 'Read a physical memory card into a new file'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a write-card -d 'Write a card file to a physical memory card'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the help of a command'

complete -c quorvix -n "__fish_seen_subcommand_from $commands" -s h -l help -d 'Print help'
complete -c quorvix -n "__fish_seen_subcommand_from help" -a "$commands"
complete -c quorvix -n "__fish_seen_subcommand_from list" -l json -d 'Print one json object per card file'
complete -c quorvix -n "__fish_seen_subcommand_from list" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from show" -l json -d 'Print the save as json'
complete -c quorvix -n "__fish_seen_subcommand_from show" -l color -x -a 'auto always never' -d 'Draw the icon in colour'
complete -c quorvix -n "__fish_seen_subcommand_from show" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -s t -l to -x -a 'png gif' -d 'Picture format'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -l frames -x -a 'first all' -d 'Pictures to write'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -l scale -x -a '1 2 4 8 16 32' -d 'Enlarge each pixel'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -F
complete -c quorvix -n "__fish_seen_subcommand_from convert" -s t -l to -x -a 'raw gme vgs vmp mcx' -d 'Container to write'
complete -c quorvix -n "__fish_seen_subcommand_from convert" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from convert" -F
complete -c quorvix -n "__fish_seen_subcommand_from import" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from delete" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from create" -s t -l to -x -a 'raw gme vgs vmp mcx' -d 'Container to write'
complete -c quorvix -n "__fish_seen_subcommand_from create" -F
complete -c quorvix -n "__fish_seen_subcommand_from export" -s t -l to -x -a 'mcs raw psx psv' -d 'Save format to write'
complete -c quorvix -n "__fish_seen_subcommand_from export" -s a -l all -d 'Every active save, each under its own name'
complete -c quorvix -n "__fish_seen_subcommand_from export" -l name -x -a '' -d 'The name a save without one gets'
complete -c quorvix -n "__fish_seen_subcommand_from export" -l force -d 'Export a chain that disagrees with its size field, as it reads'
complete -c quorvix -n "__fish_seen_subcommand_from export" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from export" -F
complete -c quorvix -n "__fish_seen_subcommand_from copy" -F
complete -c quorvix -n "__fish_seen_subcommand_from check" -l json -d 'Print one json object per file'
complete -c quorvix -n "__fish_seen_subcommand_from check" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from repair" -s y -l yes -d 'Repair without asking'
complete -c quorvix -n "__fish_seen_subcommand_from repair" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from undelete" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from install" -s n -l new -d 'Create a new card instead of replacing one'
complete -c quorvix -n "__fish_seen_subcommand_from install" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -s d -l device -x -a 'auto memcarduino ps1cardlink dexdrive' -d 'The card reader'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -l port-slot -x -a '1 2' -d 'Ps1cardlink card port'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -l baud -x -a '115200 38400' -d 'Line speed'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -s t -l to -x -a 'raw gme vgs vmp mcx' -d 'Container to write'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -l list-ports -d 'List the serial ports'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -F
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -s d -l device -x -a 'auto memcarduino ps1cardlink dexdrive' -d 'The card reader'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -l port-slot -x -a '1 2' -d 'Ps1cardlink card port'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -l baud -x -a '115200 38400' -d 'Line speed'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -s y -l yes -d 'Write without asking'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -F

# fish completion for quorvix
# Written by tools/make_completions.py from `quorvix --describe-cli`; edit the program, not this file.

set -l commands list browse convert import delete copy setup install create show icon check repair undelete comment rename export split merge read-card write-card help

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

# The saves of the card that is argument $argv[1] of the command, when argument
# $argv[2] is being typed: slot numbers and save names with what they are, as
# `quorvix --complete-saves` prints them (the program reads the card, and makes
# its names safe). They are offered as they are, never run.
function __quorvix_saves
    set -l typed
    set -l command
    set -l value 0
    for word in (commandline -opc)[2..-1]
        if test $value = 1
            set value 0
        else if string match -q -- '-*' $word
            contains -- $word --color -t --to --as --frames --scale --region --name -d --device --port-slot --baud; and set value 1
        else if test -z "$command"
            set command $word
        else
            set -a typed $word
        end
    end
    test (count $typed) -eq (math $argv[2] - 1); or return
    set -l card (string replace -r '^~(?=/|$)' -- $HOME $typed[$argv[1]])
    command quorvix --complete-saves $card 2>/dev/null
end

complete -c quorvix -f
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Print this help message and exit'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Display program version information and exit'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the saves of card files (raw .srm/.mcd/.mcr, .gme, .mem/.vgs, .psx, .VMP, .mcx) and single-save files (.mcs, raw, .psx/.mcb/.pda, .PSV)'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a browse -d 'Manage one or two cards in the terminal: copy, move, delete, rename, export'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Convert a card file (raw, .gme, .mem/.vgs, .psx, .VMP, .mcx) to another container: raw .srm/.mcd, .gme, .vgs, .VMP or .mcx'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a import -d 'Import a save from any card or single-save file into a card (raw, .gme, VGS, VMP or MCX)'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a delete -d 'Delete a save from a card (raw, .gme, VGS, VMP or MCX) by slot number or save name'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a copy -d 'Copy an emulator card from its configured saves directory into this workspace'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a setup -d 'Configure the RetroArch or DuckStation memory-card directory used by copy/install'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a install -d 'Install a raw card into the configured RetroArch or DuckStation directory'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a create -d 'Create a blank formatted memory card'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a show -d 'Show one save of a card, with its icon'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a icon -d 'Write a save\'s icon as a PNG or animated GIF picture'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a check -d 'Check card files for damage and report every problem'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a repair -d 'Mend a card\'s checksums, size fields, stray frames and container data'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a undelete -d 'Bring back a save that a console or another tool deleted'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a comment -d 'Print or set the comment a DexDrive .gme file keeps for a save'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a rename -d 'Rename a save, or change only its region prefix (region swap)'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a export -d 'Export one save, or every save, of a card to single-save files (.mcs, .psv, ...)'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a split -d 'Split a card into one new card per game, named by game code as DuckStation names them'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a merge -d 'Gather the saves of many card and single-save files onto as few new cards as they fit'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a read-card -d 'Read a physical memory card through a MemCARDuino, PS1CardLink or DexDrive'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a write-card -d 'Write a card file to a physical memory card through a MemCARDuino, PS1CardLink or DexDrive'
complete -c quorvix -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print this message or the help of the given subcommand'

complete -c quorvix -n "__fish_seen_subcommand_from $commands" -s h -l help -d 'Print this help message and exit'
complete -c quorvix -n "__fish_seen_subcommand_from help" -a "$commands"
complete -c quorvix -n "__fish_seen_subcommand_from list" -l json -d 'Print one JSON object per card file, one per line, and go on past a file that cannot be read'
complete -c quorvix -n "__fish_seen_subcommand_from list" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from browse" -l color -x -a 'auto always never' -d 'Draw icons in colour: auto (default: NO_COLOR unset and TERM not dumb), always or never'
complete -c quorvix -n "__fish_seen_subcommand_from browse" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from convert" -s t -l to -x -a 'raw gme vgs vmp mcx' -d 'Container to write: raw, gme, vgs, vmp or mcx (default: the one OUTPUT\'s name says, else raw)'
complete -c quorvix -n "__fish_seen_subcommand_from convert" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from convert" -F
complete -c quorvix -n "__fish_seen_subcommand_from import" -l as -x -a '' -d 'Import the save under this name: 1 to 20 printable ASCII characters, not only spaces'
complete -c quorvix -n "__fish_seen_subcommand_from import" -s a -l all -d 'Import every active save of SOURCE in one edit, or none when a name is taken on CARD or they do not all fit'
complete -c quorvix -n "__fish_seen_subcommand_from import" -l skip-existing -d 'With --all, leave out (and list) the saves whose name CARD already has'
complete -c quorvix -n "__fish_seen_subcommand_from import" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from import" -a '(__quorvix_saves 2 3)'
complete -c quorvix -n "__fish_seen_subcommand_from delete" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from delete" -a '(__quorvix_saves 1 2)'
complete -c quorvix -n "__fish_seen_subcommand_from copy" -F
complete -c quorvix -n "__fish_seen_subcommand_from setup" -l show -d 'Print the stored directory and the file it is stored in; change nothing'
complete -c quorvix -n "__fish_seen_subcommand_from setup" -F
complete -c quorvix -n "__fish_seen_subcommand_from install" -s n -l new -d 'Create a convention-named card instead of choosing an existing card to overwrite'
complete -c quorvix -n "__fish_seen_subcommand_from install" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from create" -s t -l to -x -a 'raw gme vgs vmp mcx' -d 'Container to write: raw, gme, vgs, vmp or mcx (default: the one CARD\'s name says, else raw)'
complete -c quorvix -n "__fish_seen_subcommand_from create" -F
complete -c quorvix -n "__fish_seen_subcommand_from show" -l json -d 'Print the save as one JSON object, with its icon\'s pixels'
complete -c quorvix -n "__fish_seen_subcommand_from show" -l color -x -a 'auto always never' -d 'Draw the icon in colour: auto (default: when standard output is a terminal, NO_COLOR is unset and TERM is not dumb), always or never'
complete -c quorvix -n "__fish_seen_subcommand_from show" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from show" -a '(__quorvix_saves 1 2)'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -s t -l to -x -a 'png gif' -d 'Picture format: png (default) or gif (animated)'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -l frames -x -a 'first all' -d 'Pictures to write: first (the default for png) or all (side by side in a png; the default for gif)'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -l scale -x -a '1 2 4 8 16 32' -d 'Enlarge each pixel to N x N pixels, 1 to 32 (default 8)'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -a '(__quorvix_saves 1 2)'
complete -c quorvix -n "__fish_seen_subcommand_from icon" -F
complete -c quorvix -n "__fish_seen_subcommand_from check" -l json -d 'One JSON object per file, with each finding\'s code and slot'
complete -c quorvix -n "__fish_seen_subcommand_from check" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from repair" -s y -l yes -d 'Repair without asking'
complete -c quorvix -n "__fish_seen_subcommand_from repair" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from undelete" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from undelete" -a '(__quorvix_saves 1 2)'
complete -c quorvix -n "__fish_seen_subcommand_from comment" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from comment" -a '(__quorvix_saves 1 2)'
complete -c quorvix -n "__fish_seen_subcommand_from rename" -l region -x -a 'america europe japan' -d 'Change only the region prefix of the save\'s name, instead of giving NEWNAME: america (BA), europe (BE) or japan (BI)'
complete -c quorvix -n "__fish_seen_subcommand_from rename" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from rename" -a '(__quorvix_saves 1 2)'
complete -c quorvix -n "__fish_seen_subcommand_from export" -s t -l to -x -a 'mcs raw psx psv' -d 'Save format to write: mcs, raw, psx or psv (default: the one OUTPUT\'s name says, else mcs)'
complete -c quorvix -n "__fish_seen_subcommand_from export" -s a -l all -d 'Export every active save, each under its default name'
complete -c quorvix -n "__fish_seen_subcommand_from export" -l name -x -a '' -d 'The name a save without one is exported under (1 to 20 printable ASCII characters); not with --all'
complete -c quorvix -n "__fish_seen_subcommand_from export" -l force -d 'Export a save whose chain disagrees with its size field, as the chain reads'
complete -c quorvix -n "__fish_seen_subcommand_from export" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from export" -a '(__quorvix_saves 1 2)'
complete -c quorvix -n "__fish_seen_subcommand_from export" -F
complete -c quorvix -n "__fish_seen_subcommand_from split" -s t -l to -x -a 'raw gme vgs vmp mcx' -d 'Container of every card written: raw, gme, vgs, vmp or mcx (default: the one --name TEMPLATE\'s name says, else raw)'
complete -c quorvix -n "__fish_seen_subcommand_from split" -l name -x -a '' -d 'File name of each game\'s card: {code} the game code (SLUS-00892; \'unsorted\' for saves without one), {title} its first save\'s title, {region} America, Europe or Japan (default: {code}_1.mcd, DuckStation\'s card per game)'
complete -c quorvix -n "__fish_seen_subcommand_from split" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from split" -F
complete -c quorvix -n "__fish_seen_subcommand_from merge" -s t -l to -x -a 'raw gme vgs vmp mcx' -d 'Container of every card written: raw, gme, vgs, vmp or mcx (default: the one OUTPUT\'s name says, else raw)'
complete -c quorvix -n "__fish_seen_subcommand_from merge" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from merge" -F
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -s d -l device -x -a 'auto memcarduino ps1cardlink dexdrive' -d 'The device on PORT: memcarduino, ps1cardlink, dexdrive or auto (default: found by its answers)'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -l port-slot -x -a '1 2' -d 'PS1CardLink: the card port, 1 (default) or 2'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -l baud -x -a '115200 38400' -d 'Line speed instead of the device\'s own (115200 or 38400; DexDrive 38400)'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -s t -l to -x -a 'raw gme vgs vmp mcx' -d 'Container to write: raw, gme, vgs, vmp or mcx (default: the one OUTPUT\'s name says, else raw)'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -l list-ports -d 'List the serial ports found and read nothing'
complete -c quorvix -n "__fish_seen_subcommand_from read-card" -F
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -s d -l device -x -a 'auto memcarduino ps1cardlink dexdrive' -d 'The device on PORT: memcarduino, ps1cardlink, dexdrive or auto (default: found by its answers)'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -l port-slot -x -a '1 2' -d 'PS1CardLink: the card port, 1 (default) or 2'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -l baud -x -a '115200 38400' -d 'Line speed instead of the device\'s own (115200 or 38400; DexDrive 38400)'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -s y -l yes -d 'Write without asking'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -a '(__quorvix_cards)'
complete -c quorvix -n "__fish_seen_subcommand_from write-card" -F

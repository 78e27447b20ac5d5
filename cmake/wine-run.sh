#!/bin/sh
# wine-run.sh PROGRAM.exe [ARGS...]: runs a Windows program under Wine, in the
# prefix named by WINEPREFIX (created on first use), with the Wine of
# QUORVIX_WINE (default /usr/lib/wine/wine64) and its wineserver. Wine's debug
# output is off, and a new prefix neither offers to install Mono or Gecko nor
# writes desktop menu entries.
#
# Wine starts its system services (services.exe, winedevice.exe, ...) together
# with the first program of a session, and they inherit that program's
# standard streams. CTest and Python's subprocess wait for those streams to
# close, that is for the services to exit, after every run. So the first run
# starts a wineserver that stays 60 seconds after its last program, and its
# services from /dev/null, before the program itself runs; later runs find
# them ready. A lock keeps parallel runs from racing to be first.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
wine=${QUORVIX_WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-$(dirname "$wine")/wineserver}
export WINESERVER="$wineserver"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree,mshtml=}"

mkdir -p "$WINEPREFIX"
(
    flock 9
    # The server and the services must not inherit the lock either.
    if "$wineserver" -p60 </dev/null >/dev/null 2>&1 9>&-; then
        # A new server: start the services now, away from the caller's streams.
        "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX/.quorvix-wine-run.lock"

exec "$wine" "$@"

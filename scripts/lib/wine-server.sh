# shellcheck shell=bash
# One Wine server for a whole run, in the build's own prefix
# (build/win32/wineprefix), so that every Windows program the run starts
# starts quickly; stopped by its process id when the script ends. Sourced
# by scripts/test and scripts/bench:
#
#     . scripts/lib/wine-server.sh    # sets the traps: the server stops on exit
#     wine_server_start               # after the win32 build; exports WINEPREFIX
#     ...                             # Windows programs through build/win32/wine-run
#     wine_server_stop

wine_server_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
wine_server_pid=""

wine_server_start() {
    export WINEPREFIX=$wine_server_root/build/win32/wineprefix WINEDEBUG=-all
    # Create the prefix, let its short-lived server finish, then keep one
    # server in the foreground (-f) that stays when idle (-p).
    "$wine_server_root/build/win32/wine-run" cmd /c exit </dev/null >/dev/null 2>&1
    wineserver -w
    wineserver -f -p </dev/null >/dev/null 2>&1 &
    wine_server_pid=$!
    # Start the session's background services with no output attached.
    "$wine_server_root/build/win32/wine-run" cmd /c exit </dev/null >/dev/null 2>&1
}

wine_server_stop() {
    if [ -n "$wine_server_pid" ]; then
        wineserver -k 2>/dev/null
        kill "$wine_server_pid" 2>/dev/null
        wait "$wine_server_pid" 2>/dev/null
        wine_server_pid=""
    fi
}

trap wine_server_stop EXIT
trap 'exit 130' INT TERM

#!/bin/sh
# A game (or extra program) for the launcher tests. Appends one record to
# $FAKE_GAME_RECORD: its name, arguments (one per line), working folder and
# WINEPREFIX, then acts as $FAKE_GAME_MODE says:
#   exit:N     exits with code N (default)
#   sleep:S    runs S seconds, then exits 0
#   child:NAME starts a program file named NAME (a copy of sleep, so the
#              process list shows that name) that runs until SIGTERM, writes
#              its pid to $FAKE_GAME_RECORD.child, and exits 0; only the
#              first start per record file does so, later ones just exit
#   term       waits for SIGTERM
record=${FAKE_GAME_RECORD:-/dev/null}
# One write, so that records of programs started together never interleave.
text="program=$0"
for arg in "$@"; do text="$text
arg=$arg"; done
text="$text
folder=$(pwd)
WINEPREFIX=${WINEPREFIX:-}
end"
printf '%s\n' "$text" >>"$record"
mode=${FAKE_GAME_MODE:-exit:0}
case "$mode" in
    exit:*) exit "${mode#exit:}" ;;
    sleep:*) sleep "${mode#sleep:}"; exit 0 ;;
    child:*)
        [ -e "$record.child" ] && exit 0
        dir=$(dirname "$record")
        cp "$(command -v sleep)" "$dir/${mode#child:}"
        "$dir/${mode#child:}" 600 &
        echo $! >"$record.child"
        exit 0 ;;
    term)
        trap 'exit 0' TERM
        while :; do sleep 1 & wait $!; done ;;
esac

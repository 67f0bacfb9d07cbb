#!/usr/bin/env bash
# Online as a player would go: quorvin-server on loopback, the game started
# with "--connect quorvin:127.0.0.1:PORT" joins its warm-up, races the race
# that follows with a place, and on quitting tells the server, which then
# stops cleanly on SIGTERM.
set -u
game=$1
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS QV_HOME
home="$XDG_DATA_HOME/Quorvin"
mkdir -p "$home"
"$tool" make-data "$work/data" >/dev/null || fail "make-data"


start_server --warmup 3 --start-delay 2

printf 'video_mode=Windowed\nxres=160\nyres=120\n' >"$home/config"
ZOLM_LOGFILE="$work/game.log" QV_HOME="$work/data" "$game" --connect "quorvin:127.0.0.1:$port" </dev/null \
    >/dev/null 2>"$work/err" &
game_pid=$!
wait_for_text "$work/server.log" "joined" || fail "the game never joined: $(tail -n 5 "$work/game.log")"
wait_for_text "$work/server.log" "Race [0-9]*: 1 riders, 3 laps" || fail "no race after the warm-up"
wait_for_text "$work/server.log" "riders 1/40, racing" || fail "the status line does not show the race"

kill -TERM "$game_pid"
wait "$game_pid"
# The game's log is written out in full once it has quit.
grep -q "Online warm-up on vovezuzize" "$work/game.log" || fail "no warm-up in the game: $(tail -n 5 "$work/game.log")"
grep -q "Online race on vovezuzize" "$work/game.log" || fail "the game did not start the server's race"
wait_for_text "$work/server.log" "left: disconnected" 5 || fail "quitting did not tell the server"
kill -TERM "$server_pid"
wait "$server_pid"
status=$?
[ "$status" -eq 0 ] || fail "the server exited $status"
grep -q "Stopping: telling 0 riders" "$work/server.log" || fail "the server did not stop cleanly"
finish "online"

#!/usr/bin/env bash
# The live-timing page in a real headless browser: quorvin-server with
# --http-port on loopback, the game racing it, and Chromium loading the page
# as a spectator would; after its scripts have run, the standings list the
# rider and the map carries a dot for it.
set -u
game=$1
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS QV_HOME
home="$XDG_DATA_HOME/Quorvin"
mkdir -p "$home"
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { fail "no chromium (scripts/install-deps --tests installs it)"; finish "live page"; }
"$tool" make-data "$work/data" >/dev/null || fail "make-data"


start_server --http-port 0 --warmup 1 --start-delay 2
[ -n "$web" ] || fail "no live timing: $(cat "$work/server.log")"

printf 'video_mode=Windowed\nxres=160\nyres=120\n' >"$home/config"
ZOLM_LOGFILE="$work/game.log" QV_HOME="$work/data" "$game" --connect "127.0.0.1:$port" </dev/null \
    >/dev/null 2>"$work/err" &
game_pid=$!
wait_for_text "$work/server.log" "riders 1/40, racing" 30 || fail "the game is not racing"
sleep 1

"$browser" --headless --no-sandbox --disable-gpu --user-data-dir="$work/chrome" --virtual-time-budget=3000 \
    --dump-dom "http://127.0.0.1:$web/" >"$work/page.html" 2>"$work/browser.err" || fail "chromium failed"
grep -q '<td>Rider</td>' "$work/page.html" || fail "the standings do not list the rider: $(head -c 2000 "$work/page.html")"
grep -q 'class="rider"' "$work/page.html" || fail "the map shows no rider"
grep -q 'vovezuzize — race [0-9]*, racing' "$work/page.html" || fail "the heading does not show the race"

kill -TERM "$game_pid"
wait "$game_pid"
kill -TERM "$server_pid"
wait "$server_pid" || fail "the server exited $?"
finish "live page"

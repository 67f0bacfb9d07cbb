#!/usr/bin/env bash
# A race through quorvin-server between headless riders, each the game's
# own client with the auto pilot riding: two over a clean loopback and one
# at 30 % loss and 300 ms lag race one lap, and every rider and the server
# agree on the standings (a rider passed over included).
set -u
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS QV_HOME
"$tool" make-data "$work/data" >/dev/null || fail "make-data"

start_server --laps 1 --warmup 1 --min-riders 3 --start-delay 3
export QV_HOME="$work/data"
"$tool" online --connect "127.0.0.1:$port" --riders 2 --minutes 5 >"$work/clean.txt" 2>&1 &
clean=$!
"$tool" online --connect "127.0.0.1:$port" --name Lossy --number 20 --minutes 5 --fake-loss 30 --fake-lag 0.3 \
    >"$work/lossy.txt" 2>&1 &
lossy=$!
wait "$clean" || fail "the clean riders: $(cat "$work/clean.txt")"
wait "$lossy" || fail "the lossy rider: $(cat "$work/lossy.txt")"
kill -TERM "$server_pid"
wait "$server_pid"

cat "$work/clean.txt" "$work/lossy.txt" | grep ": standings: " >"$work/standings.txt"
[ "$(wc -l <"$work/standings.txt")" -eq 3 ] || fail "not three standings: $(cat "$work/clean.txt" "$work/lossy.txt")"
[ "$(sed 's/^.*: standings: //' "$work/standings.txt" | sort -u | wc -l)" -eq 1 ] ||
    fail "the riders disagree: $(cat "$work/standings.txt")"
seen=$(sed -n '1s/^.*: standings: //p' "$work/standings.txt")
# (A robot that stops for good is passed over a minute after the winner's
# finish, by the server and by every client alike.)
echo "$seen" | grep -q "^[^|]*DNF" && fail "nobody finished: $seen"
# The server's results: the same race numbers in the same order.
results="$XDG_DATA_HOME/Quorvin/server-results.txt"
[ -f "$results" ] || fail "no results from the server"
server_order=$(sed -n 's/^ *\([0-9][0-9]*\) |.*/\1/p' "$results" | tr '\n' ' ')
rider_order=$(echo "$seen" | sed 's/ | /\n/g' | awk '{print $1}' | tr '\n' ' ')
[ "$server_order" = "$rider_order" ] || fail "the server's order ($server_order) is not the riders' ($rider_order)"
if [ "$failures" -ne 0 ]; then
    echo "The server's log, its status lines left out:"
    grep -v "] riders [0-9]*/" "$work/server.log" | tail -60
fi
finish "online riders"

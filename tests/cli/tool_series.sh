#!/usr/bin/env bash
# The default points series raced headless, event by event, as the game
# stores them: the standings file after each, the series table at the end,
# "@results.txt" after every race; the game started into a series event.
set -u
game=$1
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS
export QV_HOME="$work/data"
home="$XDG_DATA_HOME/Quorvin"
"$tool" make-data "$work/data" >/dev/null || fail "make-data"

"$tool" series list >"$work/list" || fail "series list exited $?"
grep -q '^Club Cup: 3 events, 0 done; 9 robots, novice$' "$work/list" || fail "series list: $(cat "$work/list")"
grep -q '^Expert Championship: 6 events, 0 done; 19 robots, expert$' "$work/list" || fail "no expert championship"

for n in 1 2 3; do
    "$tool" race --series "Club Cup" >"$work/race$n" 2>"$work/err" || fail "event $n exited $? ($(cat "$work/err"))"
    grep -q "^# Club Cup: Club Cup $n" "$work/race$n" || fail "event $n: $(head -n 2 "$work/race$n")"
    [ "$(wc -l <"$home/series/club_cup.series_standings")" -eq "$n" ] || fail "standings after event $n"
    head -n 1 "$home/results.txt" | grep -q "^Time=.*|Track=.*|Date=[0-9]*"$'\r'"$" || fail "results after event $n"
done
"$tool" series standings "club cup" >"$work/table" || fail "series standings exited $?"
head -n 1 "$work/table" | grep -qx 'Club Cup Final Standings' || fail "table heading: $(head -n 1 "$work/table")"
[ "$(grep -Ec '^[0-9]+ +[0-9]+  [0-9]+ \([0-9]+\)  +[0-9]+ \([0-9]+\)  +[0-9]+ \([0-9]+\)$' "$work/table")" -eq 10 ] ||
    fail "table rows: $(cat "$work/table")"
"$tool" race --series "Club Cup" >/dev/null 2>"$work/err" && fail "a fourth event was raced"
grep -q "every event" "$work/err" || fail "after the last event: $(cat "$work/err")"
"$tool" series standings "No Such Series" >/dev/null 2>&1 && fail "standings of a missing series"

# A damaged series file is left out; the others stay.
mkdir -p "$home/series"
printf '"Broken" 2 Novice 20 21 1 "E" nowhere 0 3\n' >"$home/series/broken.series"
"$tool" series list | grep -q '^Broken' && fail "a series on a missing track was listed"

# The game straight into the Expert Championship's first moto.
mkdir -p "$home"
printf 'video_mode=Windowed\nxres=160\nyres=120\n' >"$home/config"
"$game" --series "expert championship" --lock-fps 16 </dev/null >/dev/null 2>"$work/err" &
pid=$!
# The log is written through once the race has reset; it is whole after the end.
for _ in $(seq 1 200); do
    grep -q "texture memory used" "$home/lastlog.txt" 2>/dev/null && break
    sleep 0.1
done
sleep 1
kill -TERM "$pid"
wait "$pid"
grep -q "Series Expert Championship: Round 1, Moto 1" "$home/lastlog.txt" ||
    fail "the game did not start the event: $(tail -n 5 "$home/lastlog.txt")"
# Quitting during the event stores it as it stood (the player unplaced).
[ "$(wc -l <"$home/series/expert_championship.series_standings")" -eq 1 ] || fail "no result stored at the quit"
grep -Eq ' 20 $' "$home/series/expert_championship.series_standings" || fail "the player was placed: $(cat "$home/series/expert_championship.series_standings")"

finish "series"

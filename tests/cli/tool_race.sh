#!/usr/bin/env bash
# "quorvin-tool race" on a small level track with four timing gates: laps
# printed as they are completed, final standings with m:ss.mmm times, and
# the races it refuses.
set -u
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
export QV_HOME="$work/data"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS

# ring: k = 6 (129 x 129 points, 4 ft apart, 512 ft square), level at 0; the
# gate line in the middle facing -z, four gates on a square loop to the left.
make_track() {
    local dir="$QV_HOME/$1"
    mkdir -p "$dir"
    printf '6 4 0 10\n' >"$dir/terrain.hf"
    { printf 'P6\n129 129\n255\n'; head -c $((129 * 129 * 3)) /dev/zero | tr '\0' '\144'; } >"$dir/shading.ppm"
    printf 'friction 1.1 1\nfriction 0.9 24\nroll_resist 6 20 1\naddtile\n' >"$dir/tileinfo"
    head -c 4096 /dev/zero >"$dir/tilemap"
}
make_track ring
{
    printf 'startinggate:\n'
    for k in 0 1 2 3; do printf '[%d 0 300] 0\n' $((250 + 4 * k)); done
    printf 'checkpoints:\n'
    printf '30 [256 0 160] [0 0 -1]\n30 [150 0 100] [-1 0 0]\n30 [100 0 300] [0 0 1]\n30 [256 0 300] [0 0 -1]\n'
    printf 'firstlap:\n100000 1 100002 3\nnormallap:\n100000 1 100002 3\n'
} >"$QV_HOME/ring/timing_gates"
make_track bare

out="$work/race.txt"
"$tool" race --track ring --riders 2 --laps 1 >"$out" 2>"$work/err" || fail "race exited $? ($(cat "$work/err"))"
[ "$(grep -c '^lap 1 ' "$out")" -eq 2 ] || fail "expected a first lap for both riders: $(cat "$out")"
grep -Eq '^lap 1 .* [0-9]+:[0-9]{2}\.[0-9]{3}  finished$' "$out" || fail "lap lines lack an m:ss.mmm time"
grep -q '^# results after ' "$out" || fail "the race did not end with results"
[ "$(grep -Ec '^ +[12] +[0-9]+ .* 1 +[0-9]+:[0-9]{2}\.[0-9]{3} ' "$out")" -eq 2 ] || fail "standings: $(cat "$out")"

# The test riders' lines kept, then robots riding them.
lines="$work/lines"
"$tool" race --track ring --riders 2 --laps 1 --save-lines "$lines" >/dev/null 2>&1 || fail "race --save-lines exited $?"
head -n 1 "$lines" | grep -Eq '^ct03 [0-9]+$' || fail "saved lines: $(head -n 2 "$lines")"
grep -q '^\[' "$lines" || fail "the test riders left no line points"
"$tool" race --track ring --robots 2 --laps 1 --lines "$lines" --max-minutes 2 >"$out" 2>"$work/err" ||
    fail "race --robots exited $? ($(cat "$work/err"))"
grep -Eq '^# robots: [0-9]+ laps, .* falls, [0-9]+ recoveries, [0-9]+ of 2 finished$' "$out" ||
    fail "no robot summary: $(tail -n 3 "$out")"

# A short campaign: test riders, then robots; the same seed, the same file.
learned="$work/learned"
"$tool" learn --track ring --skill novice --rounds 2 --riders 2 --laps 1 --seed 3 --out "$learned" >"$out" 2>&1 ||
    fail "learn exited $? ($(cat "$out"))"
grep -Eq '^round 1 test riders: 4 laps' "$out" || fail "learn's first round: $(cat "$out")"
grep -Eq '^round 2 robots: [0-9]+ laps, .* falls' "$out" || fail "learn's robot round: $(cat "$out")"
"$tool" learn --track ring --skill novice --rounds 2 --riders 2 --laps 1 --seed 3 --out "$learned.again" >/dev/null 2>&1
cmp -s "$learned" "$learned.again" || fail "learn with the same seed wrote another file"

# A race recorded and played back: the same laps and standings; the demo
# described and checked; damaged copies refused or reported; its riders'
# lines learned.
demo="$work/race.qvdemo"
"$tool" race --track ring --riders 2 --laps 1 --record "$demo" >"$out" 2>"$work/err" || fail "race --record exited $? ($(cat "$work/err"))"
"$tool" race --demo "$demo" >"$work/played.txt" 2>"$work/err" || fail "race --demo exited $? ($(cat "$work/err"))"
strip() { grep -E '^(lap|  +[0-9])' "$1" | sed -E 's/ (test|robot|replay) / /' | tr -s ' '; }
[ -n "$(strip "$out")" ] && [ "$(strip "$out")" = "$(strip "$work/played.txt")" ] ||
    fail "the playback differs: $(diff <(strip "$out") <(strip "$work/played.txt"))"
"$tool" demo info "$demo" >"$work/info.txt" || fail "demo info exited $?"
for want in '^version 6$' '^track ring$' '^riders 2$' '^laps 1$' '^blocks [0-9]+$' '^start tick [0-9]+ '; do
    grep -Eq "$want" "$work/info.txt" || fail "demo info lacks $want: $(cat "$work/info.txt")"
done
"$tool" demo check "$demo" | grep -Eq '^ok: [0-9]+ blocks forward and back' || fail "demo check on a whole demo"
head -c $(($(stat -c %s "$demo") - 30)) "$demo" >"$work/cut.qvdemo"
"$tool" demo check "$work/cut.qvdemo" >/dev/null 2>&1 && fail "demo check passed a truncated demo"
printf 'QV07 1 0 3
ring
' >"$work/v7.qvdemo"
printf 'QV06 1 0
' >"$work/short.qvdemo"
head -c 2000 /dev/urandom >"$work/noise.qvdemo"
for f in v7 short noise; do
    msg=$("$tool" demo info "$work/$f.qvdemo" 2>&1 >/dev/null)
    [ $? -eq 1 ] && [ -n "$msg" ] || fail "demo info $f.qvdemo: '$msg'"
done
"$tool" race --demo "$work/v7.qvdemo" >/dev/null 2>&1 && fail "race --demo played a version-7 demo"
"$tool" learn --skill novice --from-demo "$demo" "$demo" --out "$work/from-demo" >"$out" 2>&1 ||
    fail "learn --from-demo exited $? ($(cat "$out"))"
grep -Eq '^demo .*: 2 riders, 2 laps on ring; [1-9][0-9]* lines$' "$out" || fail "learn --from-demo: $(cat "$out")"
head -n 1 "$work/from-demo" | grep -Eq '^ct03 [0-9]+$' || fail "lines learned from the demo: $(head -n 1 "$work/from-demo")"

bench="$work/bench.txt"
"$tool" bench race --track ring --robots 2 --ticks 64 --lines "$lines" >"$bench" || fail "bench race exited $?"
tail -n 1 "$bench" | grep -Eq '^ticks/s: [0-9]+$' || fail "bench race's last line: $(tail -n 1 "$bench")"
grep -Eq '^pack: solver [0-9.]+%, ground [0-9.]+%, riders [0-9.]+%, auto pilot [0-9.]+%, bikes [0-9.]+%, rest -?[0-9.]+%$' "$bench" ||
    fail "bench race reports no shares: $(cat "$bench")"
"$tool" bench race --track ring --robots 2 --ticks 64 --lines "$lines" --spread >"$bench" || fail "bench race --spread exited $?"
grep -Eq '^pack/spread: [0-9.]+x$' "$bench" || fail "bench race --spread reports no ratio: $(cat "$bench")"
grep -q '^spread: solver ' "$bench" || fail "bench race --spread reports no spread shares: $(cat "$bench")"

refused() {
    local msg status
    msg=$("$tool" race "$@" 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq 1 ] || fail "race $* exited $status"
    case "$msg" in *"quorvin-tool: "*) ;; *) fail "race $* said '$msg'" ;; esac
}
refused --riders 2
refused --track no-such-track
refused --track bare
refused --track ring --riders 0
refused --track ring --laps 0
refused --track ring --laps x
refused --track ring --robots 41
refused --track ring --skill pro
refused --track ring --robots 1 --lines /nonexistent/lines

finish "race"

#!/usr/bin/env bash
# The ground worn by a race: ten robots over three laps with "--erode 100"
# dig the racing line and heap the soil beside it, the same way every time;
# check-track names every tile's roost and erosion; ride and render take
# "--erode" too.
set -u
game=$1
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS QV_HOME
"$tool" make-data "$work/data" >/dev/null || fail "make-data"
export QV_HOME="$work/data"

race() { "$tool" race --track vovezuzize --robots 10 --skill expert "$@"; }
race --laps 3 --erode 100 >"$work/a" 2>&1 || fail "race --erode 100: $(tail -n 3 "$work/a")"
ground=$(grep '^# ground:' "$work/a")
[ -n "$ground" ] || fail "race --erode printed no ground line"
grep -q '10 of 10 finished' "$work/a" || fail "the robots did not all finish on the worn ground: $(grep robots "$work/a")"
# The same (shorter) race twice wears the ground the same way.
race --laps 1 --erode 100 >"$work/b" 2>&1 || fail "race --laps 1 --erode 100"
race --laps 1 --erode 100 >"$work/c" 2>&1 || fail "the second race --laps 1 --erode 100"
[ -n "$(grep '^# ground:' "$work/b")" ] || fail "the short race printed no ground line"
[ "$(grep '^# ground:' "$work/b")" = "$(grep '^# ground:' "$work/c")" ] ||
    fail "the same race wore the ground differently"
# "# ground: D points dug (deepest X ft), H heaped (highest Y ft); heights ..."
set -- $ground
dug=$3 deepest=$7 heaped=$9 highest=${12}
[ "$dug" -gt 1000 ] || fail "only $dug points were dug"
[ "$heaped" -gt 1000 ] || fail "only $heaped points were heaped"
awk -v d="$deepest" -v h="$highest" 'BEGIN { exit !(d < -0.05 && h > 0.05 && d > -3 && h < 3) }' ||
    fail "ruts of $deepest ft and heaps of $highest ft"
"$tool" race --track flat --riders 1 --laps 1 >"$work/d" 2>&1 || fail "race without --erode"
grep -q '^# ground:' "$work/d" && fail "a race without erosion reported the ground"
"$tool" race --track vovezuzize --erode 101 >/dev/null 2>&1 && fail "race took --erode 101"

"$tool" check-track vovezuzize >"$work/track" 2>&1 || fail "check-track"
grep -q 'water.png' "$work/track" || fail "the outdoor track has no water"
grep -q '^ *splash count' "$work/track" || fail "check-track shows no splash"
grep -q '^ *roost count' "$work/track" || fail "check-track shows no roost"
grep -q '^ *erosion depth' "$work/track" || fail "check-track shows no erosion settings"

"$tool" ride --track vovezuzize --erode 50 --seconds 2 >"$work/ride" 2>&1 || fail "ride --erode: $(tail -n 2 "$work/ride")"
"$tool" render --track vovezuzize --riders 4 --seconds 2 --erode 100 --size 160x120 --out "$work/r.png" \
    >"$work/render" 2>&1 || fail "render --erode: $(cat "$work/render")"

finish "tool erode"

#!/usr/bin/env bash
# A new track from scratch: new-track writes a level field with a starting
# line and gates into the home directory, the game's loader reads it whole,
# a race runs on it, and a second track of the same name, a name that would
# leave the data directory or a field too big are refused.
set -u
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS
"$tool" make-data "$work/data" >/dev/null || fail "make-data"
export QV_HOME="$work/data"

"$tool" new-track meadow --size 600 --spacing 2 >"$work/out" 2>&1 || fail "new-track: $(cat "$work/out")"
grep -q "new track meadow: 513 x 513 points 2 ft apart (1024 ft square)" "$work/out" || fail "new-track said: $(cat "$work/out")"
for f in desc terrain.hf.gz tilemap.gz tileinfo timing_gates shadingx2.ppm.gz; do
    [ -s "$XDG_DATA_HOME/Quorvin/meadow/$f" ] || fail "no $f"
done
"$tool" check-track meadow >"$work/check" 2>&1 || fail "check-track: $(cat "$work/check")"
grep -q "^gates 6" "$work/check" || fail "the gates: $(cat "$work/check")"
grep -q "^starting slots 40" "$work/check" || fail "the slots: $(cat "$work/check")"
"$tool" race --track meadow --riders 2 --laps 1 >"$work/race" 2>&1 || fail "race: $(tail -n 3 "$work/race")"
[ "$(grep -c "finished" "$work/race")" -ge 2 ] || fail "the riders did not finish: $(tail -n 4 "$work/race")"

"$tool" new-track meadow 2>"$work/err" && fail "a second meadow was written"
grep -q "already exists" "$work/err" || fail "no reason: $(cat "$work/err")"
for bad in "../escape" "a/b" ".hidden" ""; do
    "$tool" new-track "$bad" 2>/dev/null && fail "new-track took the name '$bad'"
done
[ -e "$XDG_DATA_HOME/escape" ] && fail "a track was written outside the data directory"
"$tool" new-track huge --size 16000 --spacing 1 2>/dev/null && fail "a field past 2049 points was written"
"$tool" new-track tiny --size 100 2>/dev/null && fail "a field too small for its gates was written"
finish "new track"

#!/usr/bin/env bash
# The track editor as a modder uses it, in a real window on a virtual X
# display: "--editor --track vovezuzize", Tab into the editor, a stroke that
# raises the ground, a tile painted, the first timing gate dragged aside,
# "s" saves and "p" exports; Tab back out and the race rides on over the
# changed track, which loads again as a whole, and the exported scene renders
# in POV-Ray.
set -u
game=$1
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS QV_HOME
home="$XDG_DATA_HOME/Quorvin"
mkdir -p "$home"

"$tool" make-data "$work/data" >/dev/null || fail "make-data"
export QV_HOME="$work/data"

start_display "game editor" 800x600

# stroke X Y SECONDS: the left button held at a window pixel.
stroke() {
    xdotool mousemove --window "$win" "$1" "$2"
    sleep 0.3
    xdotool mousedown --window "$win" 1
    sleep "$3"
    xdotool mouseup --window "$win" 1
    sleep 0.4
}

# The first gate on the map: the window (800 x 600) shows 1024 ft at zoom 1
# around the middle of the 2048 ft field, 1024 / 600 ft a pixel.
gate=$("$tool" cat @vovezuzize/timing_gates | sed -n '/^checkpoints:/{n;p;q}')
gx=$(echo "$gate" | sed 's/^[^[]*\[\([^ ]*\) .*/\1/')
gz=$(echo "$gate" | sed 's/^[^[]*\[[^ ]* [^ ]* \([^]]*\)\].*/\1/')
px=$(awk -v x="$gx" 'BEGIN { printf "%d", (x - 1024) * 600 / 1024 + 400 + 0.5 }')
py=$(awk -v z="$gz" 'BEGIN { printf "%d", (z - 1024) * 600 / 1024 + 300 + 0.5 }')

printf 'video_mode=Windowed\nxres=800\nyres=600\nrecord=No\n' >"$home/config"
"$game" --debug --editor --track vovezuzize </dev/null >"$work/out" 2>"$work/err" &
pid=$!
wait_for "the game did not reach its main loop" 60 grep -q "Entering the main loop" "$home/lastlog.txt" 2>/dev/null
win=$(xdotool search --sync --limit 1 --name '^Quorvin$' 2>/dev/null)
[ -n "$win" ] || fail "no window named Quorvin"
sleep 1

# The attract race's menu closed, then Tab twice: orbit camera, editor.
key Escape Tab Tab
# "Raise" is the mode at the start: a jump in an empty corner of the map.
stroke 600 250 1.2
# "Tilemap Edit" is the fifteenth row of the panel (rows of 600 / 42
# pixels); "Tile" the fourth row after a blank one below the modes: a press
# on its right half steps it to tile 1, then a stroke paints.
xdotool mousemove --window "$win" 60 207 click 1
sleep 0.4
xdotool mousemove --window "$win" 170 292 click 1
sleep 0.4
stroke 650 500 0.6
stroke 540 250 0.6
# Timing gates ("9"): the first gate's centre dragged 30 pixels east.
key 9
xdotool mousemove --window "$win" "$px" "$py"
sleep 0.3
xdotool mousedown --window "$win" 1
sleep 0.2
xdotool mousemove --window "$win" $((px + 15)) "$py"
sleep 0.2
xdotool mousemove --window "$win" $((px + 30)) "$py"
sleep 0.4
xdotool mouseup --window "$win" 1
sleep 0.4
key s p
# Out of the editor: the race goes on over the changed ground.
key Tab
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the game stopped after the editor"
kill -TERM "$pid"
wait_for "the game did not stop" 30 sh -c "! kill -0 $pid 2>/dev/null"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the game exited with status $status ($(tail -n 3 "$work/err"))"

saved="$home/vovezuzize"
for file in terrain.hf terrain.png shading.ppm shadingx2.ppm tilemap statues billboards timing_gates track.pov; do
    [ -s "$saved/$file" ] || fail "the editor did not write $file"
done
[ -e "$saved/edinfo" ] || fail "the editor did not write edinfo (empty without gradients)"
"$tool" cat @vovezuzize/tilemap >"$work/tilemap.old" 2>/dev/null
XDG_DATA_HOME="$work/none" "$tool" cat @vovezuzize/tilemap >"$work/tilemap.shipped" 2>/dev/null
cmp -s "$work/tilemap.old" "$work/tilemap.shipped" && fail "no tile was painted"
XDG_DATA_HOME="$work/none" "$tool" cat @vovezuzize/terrain.png >"$work/terrain.shipped" 2>/dev/null
cmp -s "$saved/terrain.png" "$work/terrain.shipped" && fail "the ground was not raised"
moved=$(sed -n '/^checkpoints:/{n;p;q}' "$saved/timing_gates" | sed 's/^[^[]*\[\([^ ]*\) .*/\1/')
awk -v a="$gx" -v b="$moved" 'BEGIN { d = b - a; exit !(d > 40 && d < 62) }' ||
    fail "the first gate was not moved about 51 ft east: $gx -> $moved"
grep -q "#declare ground = height_field" "$saved/track.pov" || fail "the export has no ground"
"$tool" check-track vovezuzize >"$work/check" 2>&1 || fail "the saved track does not load: $(tail -n 3 "$work/check")"

# The scene renders in POV-Ray: the pictures it names beside it, a stand-in
# for each billboard's object (the scene leaves them to the user), a camera
# and a light, at 160 x 120.
if ! command -v povray >/dev/null; then
    fail "povray is not installed (scripts/install-deps --tests installs it)"
else
    for picture in $(sed -n 's/.*image_map { [a-z]* "\([^"]*\)".*/\1/p' "$saved/track.pov" | sort -u); do
        "$tool" cat "@$picture" >"$saved/$picture" || fail "no picture $picture for the scene"
    done
    {
        for id in $(sed -n 's/^\t\([A-Za-z0-9_]*\)()$/\1/p' "$saved/track.pov" | sort -u); do
            echo "#macro $id() sphere { <0, 4, 0>, 4 pigment { rgb <0.1, 0.5, 0.1> } } #end"
        done
        echo '#include "track.pov"'
        echo 'camera { location <1024, 1400, 1023> look_at <1024, 0, 1024> angle 60 }'
        echo 'light_source { <2000, 4000, -1000> rgb 1 }'
        echo 'object { ground pigment { rgb <0.55, 0.45, 0.3> } }'
        echo 'object { statues }'
        echo 'object { billboards }'
    } >"$saved/scene.pov"
    (cd "$saved" && povray +Iscene.pov +Oscene.png +W160 +H120 -D +FN -V >"$work/povray" 2>&1) ||
        fail "POV-Ray did not render the scene: $(tail -n 5 "$work/povray")"
    [ -s "$saved/scene.png" ] || fail "POV-Ray wrote no picture"
fi
finish "game editor"

#!/usr/bin/env bash
# What a player sees: the game started straight into a race draws the world
# from the rider's view ("--record-video" hands the frames out), and the
# companion command's render and bench render draw the default track.
set -u
game=$1
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS QV_HOME
home="$XDG_DATA_HOME/Quorvin"
mkdir -p "$home"
"$tool" make-data "$work/data" || fail "make-data"

# pixel FILE OFFSET: the three bytes at OFFSET as "r g b".
pixel() { od -An -tu1 -j "$2" -N 3 "$1" | awk '{print $1, $2, $3}'; }
# sky_like "r g b": blue well above red, and bright.
sky_like() { set -- $1; [ "$3" -gt $(($1 + 20)) ] && [ "$3" -gt 120 ]; }

# A race in a 160 x 120 window at 16 frames a second of game time; every
# frame goes to standard output as a P6 picture, rows bottom first.
w=160 h=120
printf 'video_mode=Windowed\nxres=%d\nyres=%d\n' $w $h >"$home/config"
QV_HOME="$work/data" "$game" --race --track vovezuzize --record-video --lock-fps 16 </dev/null \
    >"$work/video.ppm" 2>"$work/err" &
pid=$!
for _ in $(seq 1 200); do
    grep -q "Race on vovezuzize: started" "$home/lastlog.txt" 2>/dev/null && break
    sleep 0.1
done
sleep 2
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "SIGTERM ended the race with status $status"
header=$(printf 'P6\n%d %d\n255\n' $w $h | wc -c)
frame=$((header + w * h * 3))
size=$(stat -c %s "$work/video.ppm")
frames=$((size / frame))
[ "$frames" -ge 2 ] || fail "only $frames frames were recorded"
[ $((size % frame)) -eq 0 ] || fail "the recording is not whole frames ($size bytes)"
head -c "$header" "$work/video.ppm" | grep -q "^P6" || fail "the frames are not P6 pictures"
if [ "$frames" -ge 1 ]; then
    tail -c "$frame" "$work/video.ppm" >"$work/last.ppm"
    sky=0 ground=0
    for x in 10 40 80 120 150; do
        top=$((header + ((h - 2) * w + x) * 3))
        bottom=$((header + (20 * w + x) * 3))
        sky_like "$(pixel "$work/last.ppm" $top)" && sky=$((sky + 1))
        sky_like "$(pixel "$work/last.ppm" $bottom)" || ground=$((ground + 1))
    done
    [ "$sky" -ge 4 ] || fail "the rider view shows no sky at the top ($sky of 5)"
    [ "$ground" -ge 4 ] || fail "the rider view shows no ground low down ($ground of 5)"
fi
grep -q "Loading" "$home/lastlog.txt" || fail "no loading message over the title picture"

# One frame of the default track as a PNG, and what bad arguments get.
QV_HOME="$work/data" "$tool" render --track vovezuzize --gate 3 --size 160x120 --out "$work/gate.png" \
    >"$work/out" 2>&1 || fail "render --gate 3: $(cat "$work/out")"
QV_HOME="$work/data" "$tool" image "$work/gate.png" | grep -q "160x120, 3 channels" ||
    fail "render wrote no 160x120 picture"
QV_HOME="$work/data" "$tool" render --track vovezuzize --gate 3 --hud --size 160x120 --out "$work/hud.png" \
    >"$work/out" 2>&1 || fail "render --hud: $(cat "$work/out")"
cmp -s "$work/gate.png" "$work/hud.png" && fail "render --hud drew no HUD"
QV_HOME="$work/data" "$tool" render --track vovezuzize --gate 41 --out "$work/x.png" 2>/dev/null &&
    fail "render took gate 41"
QV_HOME="$work/data" "$tool" render --track nosuchtrack --out "$work/x.png" 2>"$work/err" &&
    fail "render drew a track that does not exist"
grep -q "can't load track" "$work/err" || fail "render did not say the track is missing"

# The render benchmark ends with its frame rate.
QV_HOME="$work/data" "$tool" bench render --track flat --riders 2 --frames 4 --size 160x120 >"$work/out" 2>&1 ||
    fail "bench render: $(cat "$work/out")"
grep -qE '^fps: [0-9.]+$' "$work/out" || fail "bench render printed no fps line"

finish "game views"

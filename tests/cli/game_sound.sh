#!/usr/bin/env bash
# The engines heard: a race recorded with "--record-audio" holds the field's
# engines on the gate, a roar when the gate drops, fading as the robots ride
# away from the player; the same race recorded twice is the same audio; and
# "quorvin-tool sound" renders a 450 and a 125 that differ.
set -u
game=$1
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS QV_HOME
home="$XDG_DATA_HOME/Quorvin"
mkdir -p "$home"
"$tool" make-data "$work/data" >/dev/null || fail "make-data"

rate=88320
seconds=18   # the gate drops 13 to 15 s after the reset
want=$((rate * 2 * seconds))

# record FILE: a race on the default track in a small window, 32 frames a
# second of game time, until FILE holds $seconds of audio.
record() {
    printf 'video_mode=Windowed\nxres=160\nyres=120\n' >"$home/config"
    QV_HOME="$work/data" "$game" --race --track vovezuzize --record-audio "$1" --lock-fps 32 </dev/null \
        >/dev/null 2>"$work/err" &
    local pid=$! size=0
    for _ in $(seq 1 2400); do
        size=$(stat -c %s "$1" 2>/dev/null || echo 0)
        [ "$size" -ge "$want" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    [ "$size" -ge "$want" ] || fail "only $size bytes of audio were recorded ($(tail -n 2 "$work/err"))"
}
record "$work/a.raw"
record "$work/b.raw"
cmp -s -n "$want" "$work/a.raw" "$work/b.raw" || fail "the same race recorded twice sounds different"

# The loudness of each second (16-bit mono samples).
head -c "$want" "$work/a.raw" | od -An -v -td2 -w2 |
    awk -v r="$rate" '{ s += $1 * $1; n++; if (n == r) { printf "%d\n", sqrt(s / n); s = 0; n = 0 } }' >"$work/rms"
mapfile -t rms <"$work/rms"
[ "${#rms[@]}" -eq "$seconds" ] || fail "measured ${#rms[@]} seconds, wanted $seconds"
loudest=0
for i in "${!rms[@]}"; do
    [ "${rms[$i]}" -gt "${rms[$loudest]}" ] && loudest=$i
done
quiet=0
for i in $(seq 0 11); do
    [ "${rms[$i]}" -ge 500 ] || quiet=$((quiet + 1))
done
[ "$quiet" -eq 0 ] || fail "the field on the gate is silent in $quiet of 12 seconds: ${rms[*]}"
[ "$loudest" -ge 13 ] && [ "$loudest" -le 16 ] || fail "the loudest second is $loudest, not the start: ${rms[*]}"
[ "${rms[$loudest]}" -ge $((2 * ${rms[5]})) ] || fail "the start is no roar: ${rms[*]}"

# A 450 four-stroke and a 125 two-stroke rendered to WAV files.
QV_HOME="$work/data" "$tool" sound --bike "kx450f(2013)" --rpm 3000:9000 --seconds 1 --out "$work/450.wav" \
    >"$work/out" 2>&1 || fail "sound --bike kx450f(2013): $(cat "$work/out")"
QV_HOME="$work/data" "$tool" sound --bike rm125 --rpm 3000:9000 --seconds 1 --out "$work/125.wav" \
    >"$work/out" 2>&1 || fail "sound --bike rm125: $(cat "$work/out")"
[ "$(head -c 4 "$work/450.wav")" = RIFF ] || fail "no WAV file"
[ "$(stat -c %s "$work/450.wav")" -eq $((44 + 44100)) ] || fail "one second is not 44100 bytes of 8-bit audio"
cmp -s "$work/450.wav" "$work/125.wav" && fail "the 450 and the 125 sound the same"
"$tool" sound --bike nosuchbike --out "$work/x.wav" 2>/dev/null && fail "sound took a bike that does not exist"
"$tool" sound --bike rm125 --rpm fast --out "$work/x.wav" 2>/dev/null && fail "sound took --rpm fast"
QV_HOME="$work/data" "$tool" bench sound --voices 4 --seconds 1 | grep -qE '^realtime: [0-9.]+$' ||
    fail "bench sound printed no realtime line"

finish "game sound"

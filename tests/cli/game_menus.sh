#!/usr/bin/env bash
# The game driven as a person drives it, in a real window on a virtual X
# display: it opens at the main menu, the keys go to New Race and Start and
# a race runs; the mouse opens Bike Setup and drags a slider; the exit
# screen ends the game, with the settings saved.
set -u
game=$1
tool=$2
. "$(dirname "$0")/common.bash"
export XDG_DATA_HOME="$work/xdg"
unset ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS QV_HOME
home="$XDG_DATA_HOME/Quorvin"
mkdir -p "$home"

"$tool" make-data "$work/data" >/dev/null || fail "make-data"

start_display "game menus" 1024x768

shots() { ls "$home"/screenshot*.png 2>/dev/null | wc -l; }

printf 'video_mode=Windowed\nxres=800\nyres=600\nrecord=No\n' >"$home/config"
QV_HOME="$work/data" "$game" --debug </dev/null >"$work/out" 2>"$work/err" &
pid=$!
wait_for "the game did not reach its main loop" 60 grep -q "Entering the main loop" "$home/lastlog.txt" 2>/dev/null
win=$(xdotool search --sync --limit 1 --name '^Quorvin$' 2>/dev/null)
[ -n "$win" ] || fail "no window named Quorvin"
sleep 1

# Keys: "New Race", then "Start" (the second item). The race runs: two
# screenshots a second apart differ.
key Return Down Return
sleep 3
key s
wait_for "no screenshot of the race" 30 test "$(shots)" -ge 1
sleep 1
key s
wait_for "no second screenshot" 30 test "$(shots)" -ge 2
cmp -s "$home/screenshot001.png" "$home/screenshot002.png" && fail "the race stood still between two screenshots"

# The console key opens the chat line; a command typed there is taken and
# says so, and "esc" closes the line again.
key t
xdotool type --delay 120 --window "$win" "/togglefps"
sleep 0.4
key Return Escape

# The mouse: "esc" opens the main menu; "Bike Setup" is its sixth row (the
# menus are 36 text lines of 600 / 36 pixels, the items from line 4 on);
# then a press in the middle of the "Stability" slider (line 14) sets 50.
key Escape
xdotool mousemove --window "$win" 300 158 click 1
sleep 0.6
xdotool mousemove --window "$win" 489 241 click 1
sleep 0.6
# Back out to the main menu. The pointer over "New Race" (the first row),
# the menu closed, the pointer moved over "Quit" (the ninth row) while no
# menu is open, the menu opened again and a click without moving: the click
# is where the pointer is, on "Quit", and any key on the exit screen ends
# the game (a click where the menu last saw the pointer opened New Race).
key Escape Escape
xdotool mousemove --window "$win" 300 75
sleep 0.6
key Escape
xdotool mousemove --window "$win" 300 208
sleep 0.6
key Escape
xdotool click --window "$win" 1
sleep 0.6
key a
wait_for "the game did not quit from the exit screen" 30 sh -c "! kill -0 $pid 2>/dev/null"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the game exited with status $status ($(tail -n 3 "$work/err"))"

grep -q "Race on vovezuzize: started, 6 riders, the player in gate 20" "$home/lastlog.txt" ||
    fail "no race started from the menu: $(grep -i race "$home/lastlog.txt" | tail -n 2)"
grep -q "^stability=50" "$home/config" || fail "the slider did not set Stability 50: $(grep stability "$home/config")"
grep -q "^xres=800" "$home/config" || fail "the settings were not saved"
grep -q "FPS display ON" "$home/lastlog.txt" || fail "the chat line's command said nothing"
grep -q "^draw_fps=1" "$home/config" || fail "the chat line's /togglefps was not kept: $(grep draw_fps "$home/config")"

finish "game menus"

# What the end-to-end scripts share: a scratch folder removed on exit, the
# failure count, and the closing summary. Sourced, never run by itself.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# finish WHAT: the summary line and the exit status.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$1 checks passed"
    exit 0
}

# rejects_damaged COMMAND FILE...: each file in $work makes
# "quorvin-tool COMMAND FILE" exit 1 with a message on standard error.
rejects_damaged() {
    local command=$1
    shift
    for f in "$@"; do
        local msg status
        msg=$("$tool" "$command" "$work/$f" 2>&1 >/dev/null)
        status=$?
        [ "$status" -eq 1 ] || fail "$command $f exited $status"
        [ -n "$msg" ] || fail "$command $f said nothing"
    done
}

# wait_for_text FILE TEXT [SECONDS]: true once FILE holds TEXT (20 s unless told).
wait_for_text() {
    for _ in $(seq 1 $((${3:-20} * 10))); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# start_server OPTION...: quorvin-server (beside $tool) on loopback with the
# default data in $work/data, logging to $work/server.log; sets server_pid
# and its UDP port in port (and web, the live-timing port, when it serves
# one).
start_server() {
    QV_HOME="$work/data" "$(dirname "$tool")/quorvin-server" --track vovezuzize --port 0 --bind 127.0.0.1 \
        --status 1 --log "$work/server.log" "$@" &
    server_pid=$!
    wait_for_text "$work/server.log" "Serving vovezuzize on port" || fail "the server did not start: $(cat "$work/server.log")"
    port=$(sed -n 's/.*Serving vovezuzize on port \([0-9]*\).*/\1/p' "$work/server.log")
    web=$(sed -n 's/.*Live timing on http port \([0-9]*\).*/\1/p' "$work/server.log")
}

# start_display NAME WxH: a virtual X display of our own for the game's
# window (Xvfb picks a free number and writes it to fd 3), stopped on exit;
# ends the script with NAME's summary when Xvfb or xdotool is missing or no
# display comes up.
start_display() {
    local program
    for program in Xvfb xdotool; do
        command -v "$program" >/dev/null || { fail "$program is not installed (scripts/install-deps installs it)"; finish "$1"; }
    done
    Xvfb -displayfd 3 -screen 0 "$2x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
    for _ in $(seq 1 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { fail "Xvfb gave no display"; finish "$1"; }
    export DISPLAY=":$(head -n 1 "$work/display")"
    export SDL_VIDEODRIVER=x11
}

# wait_for WHAT SECONDS COMMAND...: polls the command every tenth of a second.
wait_for() {
    local what=$1 tenths=$(($2 * 10))
    shift 2
    for _ in $(seq 1 "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what"
    return 1
}

# key NAME...: one key at a time into the window $win, slower than one tick
# of the game.
key() {
    for k in "$@"; do
        xdotool key --window "$win" "$k"
        sleep 0.4
    done
}

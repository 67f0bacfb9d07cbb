#!/usr/bin/env bash
# The manual pages say what the programs' "--help" says: written afresh from
# the built programs they equal the pages kept in packaging/man/ (after a
# change to an option, "scripts/make-man build packaging/man" brings them in
# step), every option of the help is on its page, and man renders each page
# without a warning.
set -u
tool=$2
. "$(dirname "$0")/common.bash"
build=$(dirname "$tool")
root="$(dirname "$0")/../.."

"$root/scripts/make-man" "$build" "$work/man" || fail "make-man"
for p in quorvin quorvin-tool quorvin-server; do
    diff -u "$root/packaging/man/$p.6" "$work/man/$p.6" >"$work/diff" ||
        fail "packaging/man/$p.6 is not what '$p --help' says now (scripts/make-man $build packaging/man):
$(head -20 "$work/diff")"
    if command -v man >/dev/null; then
        MANWIDTH=80 man --warnings -l "$work/man/$p.6" >"$work/$p.txt" 2>"$work/$p.err" || fail "man $p exited $?"
        [ -s "$work/$p.err" ] && fail "man $p warned: $(head -3 "$work/$p.err")"
        for option in $("$build/$p" --help | grep -oE '^  --[a-z-]+' | tr -d ' '); do
            grep -qF -- "$option" "$work/$p.txt" || fail "$option is not on the page of $p"
        done
    else
        fail "man is not installed (scripts/install-deps --tests installs it)"
    fi
done
grep -q "make\\\\-data" "$work/man/quorvin-tool.6" || fail "the tool's page lists no commands"

finish "manual page"

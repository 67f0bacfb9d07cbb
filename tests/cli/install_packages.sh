#!/usr/bin/env bash
# The game as a packager and a Linux desktop see it: "cmake --install" into a
# prefix lays out the programs, the data set, the desktop entry, icons,
# AppStream metadata and manual pages, and the installed programs find their
# data beside their bin/ folder without QV_HOME; the Debian packages install
# into a scratch root, where the game and the server start, and the server's
# package needs no GL or SDL.
set -u
game=$1
tool=$2
. "$(dirname "$0")/common.bash"
build=$(dirname "$tool")
export XDG_DATA_HOME="$work/xdg" HOME="$work/home"
unset QV_HOME ZOLM_LOGFILE ZOLM_LOGFILE_FLAGS ZOLM_OPTIONS
mkdir -p "$HOME"

# starts_game ROOT: the game at ROOT/usr/bin (or ROOT/bin) reaches its main
# loop with the installed data, then stops on SIGTERM.
starts_game() {
    local exe=$1
    rm -rf "$XDG_DATA_HOME"
    "$exe" </dev/null >"$work/game.out" 2>&1 &
    local pid=$!
    wait_for_text "$XDG_DATA_HOME/Quorvin/lastlog.txt" "Entering the main loop" 30 ||
        fail "$exe did not reach its main loop: $(tail -5 "$work/game.out" "$XDG_DATA_HOME/Quorvin/lastlog.txt" 2>&1)"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" || fail "$exe exited $? after SIGTERM"
}

# The data set must be there, as for "make install".
for f in base.saf bikes.saf tracks.saf zzzz.saf; do
    [ -f "$build/$f" ] || { fail "$build/$f is missing (make data)"; finish "install"; }
done

# --- cmake --install into a prefix -------------------------------------------
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(tail -5 "$work/install.log")"
for f in bin/quorvin bin/quorvin-tool bin/quorvin-server \
         share/quorvin/tracks.saf share/quorvin/bikes.saf share/quorvin-server/tracks.saf \
         share/applications/org.quorvin.Quorvin.desktop share/metainfo/org.quorvin.Quorvin.metainfo.xml \
         share/icons/hicolor/scalable/apps/quorvin.svg share/icons/hicolor/48x48/apps/quorvin.png \
         share/icons/hicolor/256x256/apps/quorvin.png share/man/man6/quorvin.6 share/man/man6/quorvin-server.6; do
    [ -f "$prefix/$f" ] || fail "cmake --install left out $f"
done
# Each icon is the size its folder says.
for size in 16 32 48 64 128 256; do
    info=$("$tool" image "$prefix/share/icons/hicolor/${size}x${size}/apps/quorvin.png" 2>&1)
    case $info in *"${size}x${size}"* | *"$size x $size"*) ;; *) fail "the ${size}px icon: $info" ;; esac
done
# The installed tool and server find the data beside bin/.
"$prefix/bin/quorvin-tool" ls >"$work/ls" 2>&1 || fail "installed quorvin-tool ls: $(tail -3 "$work/ls")"
grep -q "vovezuzize/" "$work/ls" || fail "the installed tool sees no tracks"
out=$("$prefix/bin/quorvin-server" --track vovezuzize --check 2>&1) || fail "installed server --check: $out"
starts_game "$prefix/bin/quorvin"

# The desktop entry and the AppStream metadata pass their validators.
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$prefix/share/applications/org.quorvin.Quorvin.desktop" 2>&1) ||
        fail "desktop-file-validate: $out"
else
    fail "desktop-file-validate is not installed (scripts/install-deps --tests installs it)"
fi
if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net "$prefix/share/metainfo/org.quorvin.Quorvin.metainfo.xml" 2>&1) ||
        fail "appstreamcli validate: $out"
else
    fail "appstreamcli is not installed (scripts/install-deps --tests installs it)"
fi

# --- the Debian packages -----------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/deb") >"$work/cpack.log" 2>&1 || fail "cpack: $(tail -5 "$work/cpack.log")"
deb_game=$(ls "$work"/deb/quorvin_*.deb 2>/dev/null | head -1)
deb_server=$(ls "$work"/deb/quorvin-server_*.deb 2>/dev/null | head -1)
[ -n "$deb_game" ] && [ -n "$deb_server" ] || { fail "cpack made $(ls "$work/deb")"; finish "install"; }
version=$("$game" --version | cut -d' ' -f2)
[ "$(dpkg-deb -f "$deb_game" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb_server" Depends)
case $depends in *libgl* | *libopengl* | *libsdl* | *libode* | *mesa*) fail "the server's package depends on $depends" ;; esac
case $(dpkg-deb -f "$deb_game" Depends) in *libsdl2*) ;; *) fail "the game's package does not depend on SDL" ;; esac

# Installed with dpkg into a root of its own (its own package database; the
# libraries are this machine's, so dependencies are not checked there).
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
for deb in "$deb_game" "$deb_server"; do
    dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null \
        -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i $(basename "$deb"): $(tail -5 "$work/dpkg.log")"
done
dpkg --root="$root" --force-not-root -s quorvin quorvin-server 2>/dev/null | grep -c "^Status: install ok installed" |
    grep -qx 2 || fail "dpkg does not list both packages as installed"
for p in quorvin quorvin-server; do
    "$root/usr/bin/$p" --help >"$work/help" 2>&1 || fail "$p --help from the package exited $?"
    grep -q -- "--help" "$work/help" || fail "$p --help from the package printed $(head -3 "$work/help")"
    [ "$("$root/usr/bin/$p" --version)" = "$p $version" ] || fail "$p --version from the package"
done
out=$("$root/usr/bin/quorvin-server" --track vovezuzize --check 2>&1) || fail "the packaged server's --check: $out"
starts_game "$root/usr/bin/quorvin"

finish "install"

#!/usr/bin/env bash
# What an operator deploys stays in step with the server: the container
# recipe installs a package for every library quorvin-server links, and the
# arguments the container image, the Agones fleet and the systemd unit give
# it (with the example config) pass its --check with the default data.
set -u
tool=$2
. "$(dirname "$0")/common.bash"
server="$(dirname "$tool")/quorvin-server"
packaging="$(dirname "$0")/../../packaging"
export XDG_DATA_HOME="$work/xdg"
unset QV_HOME AGONES_SDK_HTTP_PORT
"$tool" make-data "$work/data" >/dev/null || fail "make-data"

# The runtime stage's packages, and what the base image already has.
runtime=$(sed -n 's/.*apt-get install -y --no-install-recommends \(.*\) \\$/\1/p' "$packaging/Containerfile")
[ -n "$runtime" ] || fail "no runtime packages in the Containerfile"
for lib in $(readelf -d "$server" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $lib in libasan* | libubsan* | ld-linux*) continue ;; esac
    path=$(ldconfig -p | sed -n "s|.*$lib (libc6,x86-64) => ||p" | head -1)
    [ -n "$path" ] || { fail "$lib is not found"; continue; }
    real=$(readlink -f "$path")
    # With a merged /usr, dpkg may know the file under /lib.
    package=$( (dpkg -S "$real" || dpkg -S "${real#/usr}") 2>/dev/null | head -1 | cut -d: -f1)
    case " $runtime libc6 libstdc++6 libgcc-s1 " in
    *" $package "*) ;;
    *) fail "$lib (from ${package:-no package}) is not installed by the Containerfile" ;;
    esac
done

check() {   # check WHERE ARG...: the server takes these arguments
    local out
    out=$(QV_HOME="$work/data" "$server" "${@:2}" --check 2>&1) || fail "$1: $out"
}
conf="$packaging/quorvin-server.conf"

# The image: its entry point's arguments, then its default command's.
entry=$(sed -n 's/^ENTRYPOINT \[\(.*\)\]/\1/p' "$packaging/Containerfile" | tr -d '",')
cmd=$(sed -n 's/^CMD \[\(.*\)\]/\1/p' "$packaging/Containerfile" | tr -d '",')
set -- $entry $cmd
[ "$1" = /opt/quorvin/quorvin-server ] || fail "the image starts $1"
shift
check Containerfile $(echo "$@" | sed "s|/etc/quorvin-server.conf|$conf|")

# The fleet: an Agones Fleet whose server reports to the SDK helper, on the
# UDP port the fleet opens.
fleet="$packaging/agones-fleet.yaml"
grep -q '^kind: Fleet' "$fleet" || fail "not a Fleet"
grep -q '^apiVersion: agones.dev/v1' "$fleet" || fail "not an Agones resource"
args=$(sed -n '/args: \[/,/\]/p' "$fleet" | tr -d '[]",' | sed 's/args://')
udp=$(grep -B2 'protocol: UDP' "$fleet" | sed -n 's/.*containerPort: \([0-9]*\)/\1/p')
echo " $args " | grep -q -- " --port $udp " || fail "the fleet opens UDP $udp, the server listens on: $args"
echo " $args " | grep -q -- " --agones-sdk auto " || fail "the fleet's server does not report to Agones"
check agones-fleet.yaml $args
AGONES_SDK_HTTP_PORT=nonsense QV_HOME="$work/data" "$server" $args --check >/dev/null 2>&1 &&
    fail "a bad helper port from the environment was taken"

# The systemd unit.
exec_start=$(sed -n 's/^ExecStart=\(.*\)/\1/p' "$packaging/quorvin-server.service")
set -- $exec_start
shift
check quorvin-server.service $(echo "$@" | sed "s|/etc/quorvin-server.conf|$conf|")

finish "server packaging"

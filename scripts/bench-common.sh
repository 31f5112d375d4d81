# shellcheck shell=bash disable=SC2034 # what it sets is for the scripts that source it
# What the benchmarks that start servers of their own have in common; scripts/bench-download.sh,
# bench-paging.sh and bench-serve.sh source it after `set -euo pipefail`. Sets `top`, the
# checkout's root.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Builds hvdl and the plug-in in release mode in build/NAME; sets `hvdl` and `plugin`.
build_hvdl() {
  local build="$top/build/$1"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHVDL_BUILD_TESTS=OFF \
    -DHVDL_BUILD_TOOLS=ON >/dev/null
  cmake --build "$build" --target hvdl hvdl_cli -j 4 >/dev/null
  hvdl="$build/tools/hvdl/hvdl"
  plugin="$build/libhalvex-halvexplayer-debrid-link-client.so"
}

# A new, empty `$work` folder (mktemp -d's TEMPLATE if given), removed on exit once every
# process handed to `started` is stopped.
pids=()
make_work() {
  work=$(mktemp -d "$@")
  trap stop_and_clean EXIT
}
started() { pids+=("$1"); }
stop_and_clean() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# A throwaway certificate authority and a server certificate for HOST in $work/certs.
make_certs() {
  bash "$top/tests/e2e/make_certs.sh" "$work/certs" "$1"
}

# Starts the loopback mock service with its OPTIONS and waits for its ports; sets `port` and
# `transport`, the options that take hvdl (or curl) to it in place of the real service.
start_mock() {
  make_certs debrid-link.com
  python3 "$top/tests/e2e/mock_service.py" --cert "$work/certs/server.pem" \
    --key "$work/certs/server.key" --log /dev/null "$@" >"$work/ports" &
  started $!
  local _
  for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.05; done
  port=$(cut -d ' ' -f 1 "$work/ports")
  [ -n "$port" ] || { echo "${0##*/}: the mock service did not start" >&2; exit 1; }
  transport=(--connect-to "debrid-link.com:443:127.0.0.1:$port" --cacert "$work/certs/ca.pem")
}

# "median (lowest-highest)" of the numbers on standard input, each as printf's FORMAT gives it,
# with BETWEEN (default "-") between the lowest and the highest.
summary() {
  python3 "$top/scripts/bench_summary.py" "$@"
}

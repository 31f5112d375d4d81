#!/usr/bin/env bash
# A store of 1,000 links (20 pages of 50) listed by `hvdl ls downloader` from the loopback mock,
# which waits before each answer as a far service does (300 ms unless HVDL_PAGING_DELAY_MS
# says otherwise): the walk that fetches the pages side by side, against the one that fetches
# them one after the other, in the same rounds (HVDL_PAGING_ROUNDS, 5 unless set). The
# baseline is the same hvdl on an account whose pages do not say how many there are, which it
# walks one page at a time. Prints each round, then the median and spread of both and their
# ratio. A benchmark, not a test: the figures are wall-clock times.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/bench-paging"
rounds=${HVDL_PAGING_ROUNDS:-5}
delay=${HVDL_PAGING_DELAY_MS:-300}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHVDL_BUILD_TESTS=OFF \
  -DHVDL_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target hvdl hvdl_cli -j 4 >/dev/null
hvdl="$build/tools/hvdl/hvdl"
plugin="$build/libhalvex-halvexplayer-debrid-link-client.so"

work=$(mktemp -d)
mock=""
cleanup() {
  [ -n "$mock" ] && kill "$mock" 2>/dev/null && wait "$mock" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
bash "$top/tests/e2e/make_certs.sh" "$work/certs" debrid-link.com
python3 "$top/tests/e2e/mock_service.py" --cert "$work/certs/server.pem" \
  --key "$work/certs/server.key" --log /dev/null --delay-ms "$delay" >"$work/ports" &
mock=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.05; done
port=$(cut -d ' ' -f 1 "$work/ports")
[ -n "$port" ] || { echo "bench-paging: the mock service did not start" >&2; exit 1; }

# Seconds one listing of the account keyed `$1` takes; its rows go to `$2`.
list_store() {
  printf '%s\n' "$1" >"$work/key"
  chmod 600 "$work/key"
  local start end
  start=$(date +%s.%N)
  HOME="$work" XDG_CACHE_HOME="$work/cache" "$hvdl" --plugin "$plugin" \
    --connect-to "debrid-link.com:443:127.0.0.1:$port" --cacert "$work/certs/ca.pem" \
    --key-file "$work/key" ls downloader >"$2"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

printf '1,000 links, %s ms before each answer, %s rounds (seconds)\n\n' "$delay" "$rounds"
printf '| Round | side by side | one page at a time |\n|---|---|---|\n'
parallel=() sequential=()
for r in $(seq "$rounds"); do
  # The two walks take turns going first, so that a burst of load falls on both alike.
  if [ $((r % 2)) = 1 ]; then
    p=$(list_store e2e-paged-1000 "$work/side.out")
    s=$(list_store e2e-paged-1000-uncounted "$work/one.out")
  else
    s=$(list_store e2e-paged-1000-uncounted "$work/one.out")
    p=$(list_store e2e-paged-1000 "$work/side.out")
  fi
  cmp -s "$work/side.out" "$work/one.out" ||
    { echo "bench-paging: the two walks listed different stores" >&2; exit 1; }
  [ "$(wc -l <"$work/side.out")" = 1000 ] ||
    { echo "bench-paging: the listing does not hold 1,000 links" >&2; exit 1; }
  parallel+=("$p") sequential+=("$s")
  printf '| %s | %s | %s |\n' "$r" "$p" "$s"
done

# "median (min-max)" of the numbers given.
summary() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'
}
median() { summary "$@" | cut -d ' ' -f 1; }
printf '| median (spread) | %s | %s |\n\n' "$(summary "${parallel[@]}")" \
  "$(summary "${sequential[@]}")"
awk -v p="$(median "${parallel[@]}")" -v s="$(median "${sequential[@]}")" \
  'BEGIN { printf "Side by side takes %.2fx the time of one page at a time.\n", p / s }'

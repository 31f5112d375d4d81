#!/usr/bin/env bash
# A store of 1,000 links (20 pages of 50) listed by `hvdl ls downloader` from the loopback mock,
# which waits before each answer as a far service does (300 ms unless HVDL_PAGING_DELAY_MS
# says otherwise): the walk that fetches the pages side by side, against the one that fetches
# them one after the other, in the same rounds (HVDL_PAGING_ROUNDS, 5 unless set). The
# baseline is the same hvdl on an account whose pages do not say how many there are, which it
# walks one page at a time. Prints each round, then the median and spread of both and their
# ratio. A benchmark, not a test: the figures are wall-clock times.
set -euo pipefail
source "$(dirname "$0")/bench-common.sh"
rounds=${HVDL_PAGING_ROUNDS:-5}
delay=${HVDL_PAGING_DELAY_MS:-300}

build_hvdl bench-paging
make_work
start_mock --delay-ms "$delay"

# Seconds one listing of the account keyed `$1` takes; its rows go to `$2`.
list_store() {
  printf '%s\n' "$1" >"$work/key"
  chmod 600 "$work/key"
  local start end
  start=$(date +%s.%N)
  HOME="$work" XDG_CACHE_HOME="$work/cache" "$hvdl" --plugin "$plugin" "${transport[@]}" \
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

# "median (min-max)" of the seconds given, and the median alone.
seconds() { printf '%s\n' "$@" | summary %.3f; }
median() { seconds "$@" | cut -d ' ' -f 1; }
printf '| median (spread) | %s | %s |\n\n' "$(seconds "${parallel[@]}")" \
  "$(seconds "${sequential[@]}")"
awk -v p="$(median "${parallel[@]}")" -v s="$(median "${sequential[@]}")" \
  'BEGIN { printf "Side by side takes %.2fx the time of one page at a time.\n", p / s }'

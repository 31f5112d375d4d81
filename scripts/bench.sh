#!/usr/bin/env bash
# Builds the benchmarks in release mode in their own build directory, runs them and prints a
# stamp line (date, machine, commit) and the results table (every figure a ratio to a baseline
# measured in the same run), ending with the goal table: every shape beside its floor, with the
# heap calls of one call and its peak heap over the answer.
#
# Extra arguments go to the timing program, e.g. --benchmark_filter=f7 to run one figure.
# With valgrind present it ends with instruction counts of the library and its twins on the
# real shapes, which do not depend on the machine's load (HVDL_BENCH_COUNTS=0 leaves them out).
# HVDL_BENCH_DOWNLOAD=1, HVDL_BENCH_PAGING=1 and HVDL_BENCH_SERVE=1 add, at the end, the figures
# of scripts/bench-download.sh, bench-paging.sh and bench-serve.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/bench"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHVDL_BUILD_BENCH=ON \
  -DHVDL_BUILD_TESTS=OFF -DHVDL_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target hvdl hvdl_bench hvdl_bench_heap hvdl_bench_one -j 4 >/dev/null

# The figures are ratios, but how far they move depends on the machine and its load, so every
# run begins with when, where and on which commit it ran; BENCHMARKS.md keeps this line with
# the figures it took.
stamp() {
  local cpu commit
  cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo 2>/dev/null | head -n 1)
  commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null) || commit="not a git checkout"
  printf 'Taken %s on %s, %s CPUs (%s), load average %s; commit %s\n\n' \
    "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(uname -sm)" "$(nproc)" "${cpu:-CPU model unknown}" \
    "$(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)" "$commit"
}
stamp

# Repetitions run in random order, so a burst of load on a shared machine falls on subjects
# and baselines alike; the table uses the medians, and the goal table (figure 13) also gives the
# range of the repetitions' ratios. The console shows the aggregates alone.
"$build/bench/hvdl_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  "$@"

lib="$build/libhalvex-halvexplayer-debrid-link-client.so"
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
strip --strip-all -o "$stripped" "$(readlink -f "$lib")"
"$build/bench/hvdl_bench_heap" --stripped-size="$(stat -c %s "$stripped")"

# Instructions of one call after a warm-up (callgrind), per build and real shape, and each
# twin's count as a multiple of the library's.
if [ "${HVDL_BENCH_COUNTS:-1}" != 0 ] && command -v valgrind >/dev/null; then
  one="$build/bench/hvdl_bench_one"
  counts=$(mktemp)
  trap 'rm -f "$stripped" "$counts"' EXIT
  printf '\nInstructions per call (callgrind, one call after a warm-up):\n\n'
  printf '| Build | validate | downloader page, 50 links | seedbox, 2,000 torrents | torrent of 500 files |\n'
  printf '|---|---|---|---|---|\n'
  declare -A tuned
  for b in $("$one" --builds); do
    row="| $b |"
    for s in validate page seedbox torrent; do
      if valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measured_call*' \
           --callgrind-out-file="$counts" "$one" --build="$b" "$s" >/dev/null 2>&1; then
        n=$(sed -n 's/^totals: *//p' "$counts")
        [ "$b" = tuned ] && tuned[$s]=$n
        row="$row $(awk -v n="$n" -v t="${tuned[$s]}" 'BEGIN {
          printf (n >= 1e6 ? "%.3f M" : "%.2f k"), (n >= 1e6 ? n / 1e6 : n / 1e3)
          printf " (%.4fx)", n / t }') |"
      else
        row="$row failed |"
      fi
    done
    printf '%s\n' "$row"
  done
fi

# The figures that start servers of their own and take minutes come only when asked:
# HVDL_BENCH_DOWNLOAD=1 (hvdl get beside curl and wget against nginx), HVDL_BENCH_PAGING=1 (a
# store of 1,000 links from a far service), HVDL_BENCH_SERVE=1 (hvdl serve).
for part in download paging serve; do
  flag="HVDL_BENCH_${part^^}"
  if [ "${!flag:-0}" = 1 ]; then
    printf '\n'
    bash "$top/scripts/bench-$part.sh"
  fi
done

#!/usr/bin/env bash
# Builds the benchmarks in release mode in their own build directory, runs them and prints the
# results table (every figure a ratio to a baseline measured in the same run).
#
# Extra arguments go to the timing program, e.g. --benchmark_filter=f4 to run one figure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/bench"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHVDL_BUILD_BENCH=ON \
  -DHVDL_BUILD_TESTS=OFF -DHVDL_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target hvdl hvdl_bench hvdl_bench_heap hvdl_bench_one >/dev/null

# Repetitions run in random order, so a burst of load on a shared machine falls on subjects
# and baselines alike; the table uses the medians.
"$build/bench/hvdl_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"

lib="$build/libhalvex-halvexplayer-debrid-link-client.so"
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
strip --strip-all -o "$stripped" "$(readlink -f "$lib")"
"$build/bench/hvdl_bench_heap" --stripped-size="$(stat -c %s "$stripped")"

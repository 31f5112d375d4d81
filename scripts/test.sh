#!/usr/bin/env bash
# Runs the whole test suite from a fresh checkout: installs what it needs, builds, and runs the
# unit, ABI, allocation-failure, concurrency, secret-hygiene, end-to-end and packaging tests,
# then the sanitizer builds, a short fuzzing pass over every target and valgrind's memcheck.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/install-deps.sh

jobs=$(nproc)
build=${HVDL_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure

bash scripts/sanitize.sh
bash scripts/fuzz.sh "${HVDL_FUZZ_SECONDS:-10}"
HVDL_VALGRIND_BUILD_DIR="$build" bash scripts/valgrind.sh

#!/usr/bin/env bash
# Runs the whole test suite from a fresh checkout: installs what it needs, builds, and runs the
# unit, ABI, allocation-failure, concurrency, secret-hygiene, end-to-end and packaging tests,
# then the ABI tests of a build with yyjson linked in, the sanitizer builds, a short fuzzing
# pass over every target and valgrind's memcheck.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/install-deps.sh

jobs=$(nproc)
build=${HVDL_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure

# The plug-in as an Android package ships it: yyjson linked in and 16 KiB pages. Only what the
# ABI checks look at is built; they check its exports, that it needs no libyyjson, that a yyjson
# the host loaded cannot reach it, and the alignment of its segments.
static=${HVDL_STATIC_BUILD_DIR:-build/static}
cmake -S . -B "$static" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHVDL_STATIC_YYJSON=ON \
  -DHVDL_16K_PAGES=ON -DHVDL_BUILD_TOOLS=OFF >/dev/null
cmake --build "$static" -j "$jobs" --target tests/abi/all examples/jni/all
ctest --test-dir "$static" -j "$jobs" --output-on-failure -L abi

bash scripts/sanitize.sh
bash scripts/fuzz.sh "${HVDL_FUZZ_SECONDS:-10}"
HVDL_VALGRIND_BUILD_DIR="$build" bash scripts/valgrind.sh

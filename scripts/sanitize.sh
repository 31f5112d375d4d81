#!/usr/bin/env bash
# Sanitizer runs of the test suite, each in its own build tree:
#   address: clang with AddressSanitizer and UndefinedBehaviorSanitizer (errors fatal, leak
#            detection on), the whole suite except the ABI checks, which inspect how the
#            uninstrumented library is linked;
#   thread:  g++ with ThreadSanitizer, the concurrency tests.
#
#   bash scripts/sanitize.sh [address|thread]     (default: both)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

jobs=$(nproc)
which=${1:-all}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

configure_and_build() {
  local dir=$1 sanitizer=$2 cc=$3 cxx=$4
  CC=$cc CXX=$cxx cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHVDL_SANITIZE="$sanitizer" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

if [ "$which" = all ] || [ "$which" = address ]; then
  dir=${HVDL_ASAN_BUILD_DIR:-build/asan}
  configure_and_build "$dir" address clang clang++
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure -LE abi
fi
if [ "$which" = all ] || [ "$which" = thread ]; then
  dir=${HVDL_TSAN_BUILD_DIR:-build/tsan}
  configure_and_build "$dir" thread gcc g++
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure -L concurrency
fi

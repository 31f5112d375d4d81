#!/usr/bin/env bash
# Runs every unit-test program, the secret-hygiene tests and a host that loads, calls and unloads
# the plug-in 100 times under valgrind's memcheck, several at once: any memory error or any lost
# block (definitely, indirectly or possibly) fails the run. Blocks still reachable at exit (the
# main thread's result slots, the fake's routes) are the library's by design and are not counted.
#
#   bash scripts/valgrind.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

build=${HVDL_VALGRIND_BUILD_DIR:-build/hardening}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

# memcheck PROGRAM [ARGS...]: test programs get --gtest_brief=1 when no arguments are given.
memcheck() {
  local exe=$1
  shift
  [ $# -eq 0 ] && set -- --gtest_brief=1
  if valgrind --quiet --error-exitcode=99 --leak-check=full \
       --errors-for-leak-kinds=definite,indirect,possible \
       --show-leak-kinds=definite,indirect,possible "$exe" "$@" >"$exe.valgrind.log" 2>&1; then
    echo "valgrind: $(basename "$exe") clean"
  else
    echo "valgrind: $(basename "$exe") failed" >&2
    tail -n 40 "$exe.valgrind.log" >&2
    return 1
  fi
}
export -f memcheck

programs=()
for exe in "$build"/tests/test_* "$build"/tests/hygiene/test_hygiene; do
  [ -f "$exe" ] && [ -x "$exe" ] && programs+=("$exe")
done
memcheck "$build/tests/unload/unload_loop" "$build/libhalvex-halvexplayer-debrid-link-client.so" 100 &
loop=$!
status=0
printf '%s\n' "${programs[@]}" | xargs -P "$(nproc)" -I{} bash -c 'memcheck "$1"' _ {} || status=1
wait "$loop" || status=1
echo "valgrind: ${#programs[@]} programs and the unload loop checked"
exit "$status"

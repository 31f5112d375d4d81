#!/usr/bin/env bash
# The demo: installs what it needs, builds the plug-in and the reference host, then drives the
# plug-in the way a player does, against a scripted sample account on the plug-in's own fake
# transport. Nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/install-deps.sh

build=${HVDL_BUILD_DIR:-build/demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHVDL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target hvdl_cli

# The host keeps its last listing here, so that "url 1" means the first file just shown.
export XDG_CACHE_HOME=$top/$build/cache
hvdl() { "$build/tools/hvdl/hvdl" --demo "$@"; }
bold='' plain=''
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; fi
step() { printf '\n%s$ hvdl --demo %s%s\n' "$bold" "$*" "$plain"; hvdl "$@"; }

step info
step --json validate
step --json ls
step ls downloader
step url 120
step ls seedbox
step ls 1
step url 1
step url ssb-84 --episode S01E02

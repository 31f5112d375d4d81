#!/usr/bin/env bash
# Benchmarks hvdl serve against the loopback mock service (not a test; prints a table):
#   1. PROPFIND Depth 1 of a downloader store of 10,000 links, answered from the listing cache,
#      in requests a second (wrk, else repeated curl);
#   2. a file of HVDL_BENCH_SERVE_MIB MiB (default 256) fetched through `serve --proxy`, against
#      the same file fetched straight from the mock with curl, in MiB/s.
# Every figure is taken over several rounds, subject and baseline interleaved, and given as the
# median with the spread (lowest to highest). scripts/bench.sh runs it when HVDL_BENCH_SERVE=1.
set -euo pipefail
source "$(dirname "$0")/bench-common.sh"
rounds=${HVDL_BENCH_SERVE_ROUNDS:-5}
mib=${HVDL_BENCH_SERVE_MIB:-256}

build_hvdl bench-serve
make_work

# The mock, and the big file its 10,000 links download from.
mkdir -p "$work/media" "$work/home"
head -c "$((mib << 20))" /dev/urandom >"$work/media/many.bin"
start_mock --media "$work/media"
printf 'e2e-many\n' >"$work/key"
chmod 600 "$work/key"

# hvdl serve with OPTIONS; sets $url once it listens.
start_share() {
  HOME="$work/home" XDG_CACHE_HOME="$work/home/cache" "$hvdl" "${transport[@]}" \
    --key-file "$work/key" serve --listen 127.0.0.1:0 --quiet --cache 3600 "$@" \
    >"$work/share.out" 2>"$work/share.err" &
  local share=$!
  started "$share"
  until grep -q '^Serving the account at ' "$work/share.out"; do
    kill -0 "$share" 2>/dev/null || { cat "$work/share.err" >&2; exit 1; }
    sleep 0.1
  done
  url=$(sed -n 's/^Serving the account at //p' "$work/share.out")
}

start_share --proxy
# The first listing walks all 200 pages of the store; every later one comes from the cache.
first=$(curl -sS -o "$work/listing.xml" -w '%{time_total}' -X PROPFIND -H 'Depth: 1' \
  "${url}downloader/")
responses=$(python3 -c 'import sys, xml.etree.ElementTree as x; print(len(x.parse(sys.argv[1]).getroot()))' \
  "$work/listing.xml")
listing_bytes=$(stat -c %s "$work/listing.xml")

propfind_round() {
  if command -v wrk >/dev/null; then
    printf 'wrk.method = "PROPFIND"\nwrk.headers["Depth"] = "1"\n' >"$work/propfind.lua"
    wrk -t 1 -c 4 -d 3s -s "$work/propfind.lua" "${url}downloader/" |
      awk '/^Requests\/sec:/ { print $2 }'
  else
    local start end
    start=$(date +%s.%N)
    for _ in $(seq 20); do
      curl -sS -o /dev/null -X PROPFIND -H 'Depth: 1' "${url}downloader/"
    done
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { print 20 / (e - s) }'
  fi
}

# MiB/s of one fetch of `url` with curl's own options before it.
fetch_rate() {
  curl -sS -o /dev/null -w '%{speed_download}\n' "$@" | awk '{ print $1 / 1048576 }'
}

: >"$work/propfind" >"$work/proxied" >"$work/straight"
for _ in $(seq "$rounds"); do
  propfind_round >>"$work/propfind"
  fetch_rate "${transport[@]}" https://debrid-link.com/e2e/get/range/many.bin >>"$work/straight"
  fetch_rate "${url}downloader/Many.Link.00000.mkv" >>"$work/proxied"
done

# Median and spread of the figures in file `$1`, one a line.
spread() { summary %.1f ' to ' <"$1"; }

printf 'hvdl serve, %s rounds; median (lowest to highest)\n\n' "$rounds"
printf '| Figure | Result |\n|---|---|\n'
printf '| first PROPFIND Depth 1 of 10,000 links (walks 200 pages), s | %s |\n' "$first"
printf '| PROPFIND Depth 1 of 10,000 links from the cache, requests/s | %s |\n' \
  "$(spread "$work/propfind")"
printf '| its answer | %s responses, %s bytes |\n' "$responses" "$listing_bytes"
printf '| %s MiB straight from the mock with curl, MiB/s | %s |\n' "$mib" \
  "$(spread "$work/straight")"
printf '| the same through serve --proxy, MiB/s | %s |\n' "$(spread "$work/proxied")"

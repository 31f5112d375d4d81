#!/usr/bin/env bash
# hvdl get beside curl and wget, each fetching the same files from nginx over TLS on loopback to
# the same disk, in interleaved rounds, from an empty folder and resuming from the first half.
# Prints the disk's own write speed, then a table of medians with their spread (min-max) and
# hvdl's wall time and CPU time as multiples of plain curl's in the same round.
#
# Needs nginx (Debian's nginx-light is enough); not part of CI. Called by scripts/bench.sh when
# HVDL_BENCH_DOWNLOAD=1, or on its own. HVDL_BENCH_DOWNLOAD_ROUNDS (default 5) and
# HVDL_BENCH_DOWNLOAD_MIB (default "100 1024") change the rounds and the file sizes. The files
# are written under build/, so the figures are those of the disk the tree is on.
# HVDL_BENCH_DOWNLOAD_OTHER=PATH adds another hvdl binary (an earlier build, say) to the rounds.
set -euo pipefail
source "$(dirname "$0")/bench-common.sh"
rounds=${HVDL_BENCH_DOWNLOAD_ROUNDS:-5}
sizes=${HVDL_BENCH_DOWNLOAD_MIB:-100 1024}

nginx=$(command -v nginx || true)
[ -n "$nginx" ] || nginx=/usr/sbin/nginx
if [ ! -x "$nginx" ]; then
  echo "bench-download.sh: needs nginx (apt-get install nginx-light)" >&2
  exit 1
fi
for tool in curl wget python3 openssl; do
  command -v "$tool" >/dev/null || { echo "bench-download.sh: needs $tool" >&2; exit 1; }
done

build_hvdl bench-download
other=${HVDL_BENCH_DOWNLOAD_OTHER:-}

mkdir -p "$top/build"
make_work "$top/build/bench-download.XXXXXX"
mkdir -p "$work/www" "$work/out" "$work/nginx"
make_certs localhost
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')

# nginx's workers run as another user when it starts as root: they must be able to read the files.
chmod 755 "$work" "$work/www"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/certs/server.pem;
    ssl_certificate_key $work/certs/server.key;
    root $work/www;
  }
}
EOF
chmod 644 "$work/certs/server.key"
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/start.log" &
started $!
base="https://localhost:$port"
for _ in $(seq 50); do
  curl -s --cacert "$work/certs/ca.pem" -o /dev/null "$base/" && break
  sleep 0.1
done

printf 'hvdl get beside curl and wget: nginx %s over TLS on loopback, %s rounds\n\n' \
  "$("$nginx" -v 2>&1 | sed 's/.*\///')" "$rounds"

# The disk's own write speed where the downloads go: through the page cache and flushed at the
# end, as a download that is flushed only before its rename writes, and straight to the disk.
disk_speed() {
  dd if=/dev/zero of="$work/out/dd.bin" "$@" 2>&1 | tail -n 1 | sed 's/.*, //'
  rm -f "$work/out/dd.bin"
}
printf 'Disk write speed (dd, 1 GiB): %s with conv=fsync, %s with oflag=direct\n' \
  "$(disk_speed bs=1M count=1024 conv=fsync)" "$(disk_speed bs=16M count=64 oflag=direct)"

for mib in $sizes; do
  head -c $((mib << 20)) /dev/urandom >"$work/www/f$mib.bin"
  chmod 644 "$work/www/f$mib.bin"
  cat "$work/www/f$mib.bin" >/dev/null  # served from the page cache
done
sync
loop=$(curl -s --cacert "$work/certs/ca.pem" -o /dev/null -w '%{speed_download}' \
  "$base/f${sizes##* }.bin")
printf 'Loopback transfer speed (curl to /dev/null, %s MiB): %s MB/s\n\n' "${sizes##* }" \
  "$(awk -v b="$loop" 'BEGIN { printf "%.0f", b / 1e6 }')"

printf 'bench-download-key\n' >"$work/key"
chmod 600 "$work/key"

# The first half of the file as an earlier run left it, on the disk already; hvdl's part has the
# record it writes, from nginx's own ETag and Last-Modified.
leave_half() {
  local mib=$1 target=$2 client=$3
  head -c $((mib << 19)) "$work/www/f$mib.bin" >"$target"
  if [ "$client" = hvdl ]; then
    local headers etag modified
    headers=$(curl -sI --cacert "$work/certs/ca.pem" "$base/f$mib.bin" | tr -d '\r')
    etag=$(sed -n 's/^[Ee][Tt][Aa][Gg]: //p' <<<"$headers")
    modified=$(sed -n 's/^[Ll]ast-[Mm]odified: //p' <<<"$headers")
    printf 'hvdl resume record 1\nsize %s\netag %s\nlast-modified %s\nend\n' \
      $((mib << 20)) "$etag" "$modified" >"$target.resume"
    chmod 600 "$target" "$target.resume"
  fi
  sync
}

# One client's run: wall seconds, CPU seconds and peak resident KiB of the command, what it says
# on standard error kept in a log for when it fails.
measure() {
  python3 - "$work/client.log" "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
with open(sys.argv[1], "w") as log:
    rc = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=log).returncode
wall = time.monotonic() - start
use = resource.getrusage(resource.RUSAGE_CHILDREN)
if rc != 0:
    sys.exit(f"{sys.argv[2]} failed with status {rc}: " + open(sys.argv[1]).read())
print(f"{wall:.4f} {use.ru_utime + use.ru_stime:.4f} {use.ru_maxrss}")
PY
}

# The file as ls --json lists it, which is what hvdl get takes.
entry() {
  printf '{"name":"%s","path":"%s","folder":false,"size":%s,"locator":"%s","id":"bench"}' \
    "$1" "$2" "$3" "$2"
}

run_client() {
  local client=$1 mib=$2 start=$3 name="f$mib.bin" url="$base/f$mib.bin"
  local file="$work/out/$name"
  rm -f "$work/out/"*
  local ca="$work/certs/ca.pem" figures program=$hvdl
  [ "$client" = "other hvdl" ] && program=$other
  if [ "$start" = resume ]; then
    case $client in
      *hvdl) leave_half "$mib" "$file.part" hvdl ;;
      *) leave_half "$mib" "$file" "$client" ;;
    esac
  fi
  case $client in
    curl) figures=$(measure curl -sS --cacert "$ca" -C - -o "$file" "$url") ;;
    curl+sync) figures=$(measure bash -c 'curl -sS --cacert "$1" -C - -o "$2" "$3" && sync "$2"' \
                 - "$ca" "$file" "$url") ;;
    wget) figures=$(measure wget -q -c --ca-certificate="$ca" -O "$file" "$url") ;;
    *hvdl) figures=$(measure "$program" --key-file "$work/key" --cacert "$ca" --retry 0 get \
                 "$(entry "$name" "$url" $((mib << 20)))" -o "$work/out") ;;
  esac
  if ! cmp -s "$file" "$work/www/$name"; then
    echo "bench-download.sh: $client wrote another file than the one served" >&2
    exit 1
  fi
  # What one client left unwritten must not slow the next one down.
  sync
  printf '%s %s %s %s\n' "$mib" "$start" "${client// /-}" "$figures"
}

results="$work/results"
clients=(curl curl+sync wget hvdl)
[ -n "$other" ] && clients+=("other hvdl")
for round in $(seq "$rounds"); do
  for mib in $sizes; do
    for start in first resume; do
      shuf -e "${clients[@]}" >"$work/order"
      while read -r client; do
        run_client "$client" "$mib" "$start" >>"$results"
      done <"$work/order"
    done
  done
  printf 'round %s of %s done\n' "$round" "$rounds" >&2
done

python3 - "$top/scripts" "$results" "${clients[*]// /-}" <<'PY'
import sys
sys.path.insert(0, sys.argv.pop(1))
from bench_summary import summary
rows = [line.split() for line in open(sys.argv[1])]
clients = sys.argv[2].split()
hvdls = [c for c in clients if c.endswith("hvdl")]
def name(c):
    return c.replace("-", " ")
print("| File | Start | " + " | ".join(f"{name(c)} wall s" for c in clients) + " | " +
      " | ".join(f"{name(h)} / curl wall | {name(h)} / curl CPU | "
                 f"{name(h)} / (curl && sync) CPU | {name(h)} peak RSS" for h in hvdls) + " |")
print("|---|---|" + "---|" * (len(clients) + 4 * len(hvdls)))
for mib in dict.fromkeys(r[0] for r in rows):
    for start in ("first", "resume"):
        got = {c: [r for r in rows if r[0] == mib and r[1] == start and r[2] == c] for c in clients}
        cells = [summary([float(r[3]) for r in got[c]], "%.3f") for c in clients]
        for h in hvdls:
            # Each round's run beside curl's in the same round.
            pairs = list(zip(got[h], got["curl"], got["curl+sync"]))
            cells.append(summary([float(a[3]) / float(b[3]) for a, b, _ in pairs], "%.3fx"))
            cells.append(summary([float(a[4]) / float(b[4]) for a, b, _ in pairs], "%.3fx"))
            cells.append(summary([float(a[4]) / float(c[4]) for a, _, c in pairs], "%.3fx"))
            cells.append(summary([int(a[5]) / 1024 for a, _, _ in pairs], "%.1f MiB"))
        size = f"{int(mib) // 1024} GiB" if int(mib) >= 1024 else f"{mib} MiB"
        print(f"| {size} | {'first half on disk' if start == 'resume' else 'empty'} | " +
              " | ".join(cells) + " |")
PY

#!/usr/bin/env bash
# Proves that the README's two commands work on a brand-new minimal Debian 12: makes a minimal
# bookworm root with debootstrap, copies a clean clone of this checkout's HEAD into it, and runs
# `bash scripts/demo.sh` and then `bash scripts/test.sh` there with chroot, as root, with a clean
# environment and no standard input, the way CI runs them. Takes many minutes; not part of CI.
#
#   bash scripts/fresh-check.sh [WORK_DIR]        (as root)
#
# WORK_DIR (else $HVDL_FRESH_DIR, else build/fresh in the checkout) keeps the pristine root as a
# tarball, the root of the current check and its logs. The first run fetches the root from the
# archive this machine's apt sources name for bookworm; every check then starts from a new copy
# of the pristine one, so nothing an earlier check installed can hide a missing package. Delete
# WORK_DIR/bookworm-minbase.tar to fetch a newer root. HVDL_FUZZ_SECONDS, when set, reaches
# test.sh; HVDL_FRESH_CPUS=N keeps the check on N processors (the scripts inside then build and
# test with N jobs), for a machine shared with others. Only committed work is checked: the clone
# is of HEAD.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
marker=.hvdl-fresh-check
path_in_root=/root/halvex-debrid-link
clean_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

die() { echo "fresh-check: $*" >&2; exit 1; }
say() { echo "fresh-check: $*"; }

[ "$(id -u)" -eq 0 ] || die "must run as root (it runs debootstrap, mount and chroot): sudo bash $0"
[ $# -le 1 ] || die "usage: bash scripts/fresh-check.sh [WORK_DIR]"
case "${HVDL_FRESH_CPUS:-1}" in
  '' | *[!0-9]* | 0) die "HVDL_FRESH_CPUS must be a number of processors, such as 8" ;;
esac

work=$(realpath -m -- "${1:-${HVDL_FRESH_DIR:-$top/build/fresh}}")
case "$work" in
  *[[:space:]\\]*) die "the work folder's path may not hold blanks or backslashes: $work" ;;
esac
# A folder two levels below / at least, so that a typo cannot aim the clean-up at a system folder.
case "$work" in
  /*/*) ;;
  *) die "refusing $work as the work folder: choose a folder of its own, such as $top/build/fresh" ;;
esac
if [ -d "$work" ] && [ ! -e "$work/$marker" ] && [ -n "$(ls -A -- "$work")" ]; then
  die "$work is not empty and was not made by this script; choose another work folder"
fi
mkdir -p -- "$work"
touch -- "$work/$marker"
work=$(realpath -- "$work")

pristine=$work/bookworm-minbase.tar
root=$work/root
logs=$work/logs
status_file=$logs/status

# --- mounts, and their undoing on every way out -------------------------------------------------

mounted=()

mount_into_root() {
  mount "$@"
  mounted+=("${!#}")
}

mounts_under() {
  awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { print $5 }' /proc/self/mountinfo
}

# Processes whose root is the check's root: all of them were started by this check.
processes_in_root() {
  local p link
  for p in /proc/[0-9]*; do
    link=$(readlink "$p/root" 2>/dev/null) || continue
    [ "$link" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}

stop_processes_in_root() {
  local pids
  pids=$(processes_in_root)
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086 # one word per process id
  kill -TERM $pids 2>/dev/null || true
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.5
    pids=$(processes_in_root)
    [ -n "$pids" ] || return 0
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
  sleep 0.5
}

unmount_all() {
  local m i
  stop_processes_in_root
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -- "${mounted[$i]}" 2>/dev/null || umount --lazy -- "${mounted[$i]}" ||
      echo "fresh-check: could not unmount ${mounted[$i]}" >&2
  done
  mounted=()
  # Anything left from an interrupted earlier check goes too, deepest first.
  while read -r m; do
    [ -n "$m" ] || continue
    umount -- "$m" 2>/dev/null || umount --lazy -- "$m" || echo "fresh-check: could not unmount $m" >&2
  done < <(mounts_under "$root" | sort -r)
}

cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  unmount_all
  if [ -n "$(mounts_under "$root")" ]; then
    echo "fresh-check: mounts are still left under $root:" >&2
    mounts_under "$root" >&2
    rc=1
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'echo "fresh-check: interrupted" >&2; exit 130' INT
trap 'echo "fresh-check: terminated" >&2; exit 143' TERM HUP

# Removes a folder this script made below the work folder, never across a mount.
remove_own() {
  local dir=$1
  case "$dir" in "$work"/?*) ;; *) die "internal error: refusing to remove $dir" ;; esac
  [ -z "$(mounts_under "$dir")" ] || die "$dir still has mounts; not removing it"
  rm -rf --one-file-system -- "$dir"
}

# --- the pristine root --------------------------------------------------------------------------

make_pristine_root() {
  local archive fresh=$work/pristine.tmp
  command -v debootstrap >/dev/null 2>&1 || {
    say "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  }
  archive=$(bash "$top/scripts/bookworm-archive.sh")
  [ -n "$archive" ] || die "no apt source of this machine serves bookworm; cannot fetch a root"
  remove_own "$fresh"
  say "fetching a minimal bookworm root (once; kept in $pristine)"
  if ! debootstrap --variant=minbase bookworm "$fresh" "$archive" >"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    remove_own "$fresh"
    die "debootstrap failed (whole log: $work/debootstrap.log)"
  fi
  tar --numeric-owner --xattrs -C "$fresh" -cf "$pristine.part" .
  mv -- "$pristine.part" "$pristine"
  remove_own "$fresh"
}

new_root_from_pristine() {
  unmount_all
  remove_own "$root"
  mkdir -p -- "$root"
  tar --numeric-owner --xattrs -C "$root" -xpf "$pristine"
}

# --- the check ------------------------------------------------------------------------------------

copy_clean_clone() {
  local dest=$root$path_in_root
  head=$(git -C "$top" rev-parse HEAD)
  if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
    say "note: uncommitted changes are not part of the check; it checks HEAD ($head)"
  fi
  git clone --quiet --no-hardlinks --no-checkout -- "$top" "$dest"
  git -C "$dest" checkout --quiet --detach "$head"
  git -C "$dest" remote remove origin
  say "checking $(git -C "$dest" log -1 --format='%h %s')"
}

mount_system_folders() {
  mount_into_root -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount_into_root -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
  # The machine's device nodes, but private: mounts below stay inside the root.
  mount_into_root --bind /dev "$root/dev"
  mount --make-private "$root/dev"
  mount_into_root -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec \
    devpts "$root/dev/pts"
  mount_into_root -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
  [ ! -e /etc/resolv.conf ] || cp -L -- /etc/resolv.conf "$root/etc/resolv.conf"
}

# Runs one command in the clone inside the root, with every signal at its default as in a fresh
# login, and sets `rc` to its exit status; its output goes to the terminal and to a log. It runs
# in the background so that a signal reaches this script at once rather than when it ends.
run_in_root() {
  local command=$2 log=$logs/$1.log
  local env=(PATH="$clean_path" HOME=/root CI=true)
  [ -z "${HVDL_FUZZ_SECONDS:-}" ] || env+=(HVDL_FUZZ_SECONDS="$HVDL_FUZZ_SECONDS")
  local pin=()
  [ -z "${HVDL_FRESH_CPUS:-}" ] || pin=(taskset -c "0-$((HVDL_FRESH_CPUS - 1))")
  rm -f -- "$status_file"
  {
    set +e
    "${pin[@]}" chroot "$root" /usr/bin/env -i --default-signal "${env[@]}" \
      /bin/bash -c "cd $path_in_root && $command" </dev/null 2>&1
    echo "$?" >"$status_file"
  } | tee -- "$log" &
  wait "$!" || true
  rc=1
  [ -s "$status_file" ] && rc=$(cat -- "$status_file")
  return 0
}

duration() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# ctest's summary lines, each with the build it tested.
ctest_summaries() {
  awk '/^Test project / { project = $3 }
       /tests passed, .* failed out of/ { print "  " project ": " $0 }' "$1"
}

[ -f "$pristine" ] || make_pristine_root
new_root_from_pristine
remove_own "$logs"
mkdir -p -- "$logs"
copy_clean_clone
mount_system_folders

say "running: bash scripts/demo.sh (log: $logs/demo.log)"
start=$SECONDS
run_in_root demo "bash scripts/demo.sh"
demo_rc=$rc demo_time=$((SECONDS - start))

say "running: bash scripts/test.sh (log: $logs/test.log)"
start=$SECONDS
run_in_root test "bash scripts/test.sh"
test_rc=$rc test_time=$((SECONDS - start))

# shellcheck disable=SC2016 # dpkg-query's own format
chroot "$root" dpkg-query -W -f='${Package} ${Version}\n' >"$logs/packages.txt"

echo
echo "fresh-check summary (Debian 12 minbase root, HEAD ${head:0:12})"
echo "  bash scripts/demo.sh: exit $demo_rc after $(duration "$demo_time")"
echo "  bash scripts/test.sh: exit $test_rc after $(duration "$test_time")"
ctest_summaries "$logs/test.log"
grep -E '^(fuzz|valgrind): [0-9]+ (targets|programs)' "$logs/test.log" | sed 's/^/  /' || true
echo "  logs and the root's package list: $logs"
[ "$demo_rc" -eq 0 ] && [ "$test_rc" -eq 0 ]

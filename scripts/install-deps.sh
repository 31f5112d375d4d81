#!/usr/bin/env bash
# Installs everything the build, the tests and the tools need on a Debian 12 machine.
#
# yyjson 0.10.0 is not in Debian 12; Debian 13 ("trixie") carries it. We add the trixie suite
# from the same archive this machine already uses for bookworm, and pin it so that only the two
# yyjson packages can ever come from it.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    exec sudo bash "$0" "$@"
  fi
  echo "install-deps.sh must run as root, or with sudo at hand (it calls apt-get)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

# The archive that serves bookworm, read from the machine's own apt sources (deb822 or one-line).
bookworm_archive() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      /^[[:space:]]*$/ { if (uris != "" && suites ~ /(^| )bookworm( |$)/) { print uris; exit } uris=""; suites=""; next }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); split($0, a, " "); uris=a[1] }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites=" " $0 " " }
      END { if (uris != "" && suites ~ /(^| )bookworm( |$)/) print uris }
    ' "$f" | head -n 1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) { if ($(i+1) == "bookworm") print $i; break } }' "$f"
  done
}

archive=$(bookworm_archive | head -n 1)
if [ -z "$archive" ]; then
  echo "no apt source serving bookworm was found; cannot add the trixie suite for yyjson" >&2
  exit 1
fi

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat > /etc/apt/sources.list.d/hvdl-trixie.sources <<SRC
Types: deb
URIs: $archive
Suites: trixie
Components: main
Signed-By: $keyring
SRC

# Specific records first: apt uses the first record that matches a package.
cat > /etc/apt/preferences.d/hvdl-trixie <<'PIN'
Package: libyyjson-dev libyyjson0
Pin: release n=trixie
Pin-Priority: 500

Package: *
Pin: release n=trixie
Pin-Priority: -1
PIN

apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ clang libclang-rt-14-dev llvm \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libcurl4-openssl-dev libssl-dev openssl python3 pkg-config valgrind binutils file \
  libyyjson-dev libyyjson0 >/dev/null

version=$(dpkg-query -W -f='${Version}' libyyjson-dev)
case "$version" in
  0.10.0*) ;;
  *) echo "libyyjson-dev $version installed; 0.10.0 is required" >&2; exit 1 ;;
esac
echo "dependencies installed (yyjson $version)"

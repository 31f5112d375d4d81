#!/usr/bin/env bash
# Installs everything the build, the tests and the tools need on a Debian 12 machine.
#
# It looks first: when every package below is installed (yyjson at 0.10.0), it says so and
# changes nothing, so a user who is not root can build and test on a machine made ready once.
# Only when something is missing does it need root: it then runs itself again with sudo when sudo
# is at hand, and otherwise stops, naming the missing packages.
#
# yyjson 0.10.0 is not in Debian 12; Debian 13 ("trixie") carries it. We add the trixie suite
# from the same archive this machine already uses for bookworm, and pin it so that only the two
# yyjson packages can ever come from it. Debian ships yyjson only as a shared library, so the
# build that links it into the plug-in (-DHVDL_STATIC_YYJSON=ON) compiles it from trixie's
# source package, which this script unpacks into $yyjson_src (the build's default place for it).
set -euo pipefail

yyjson_src=/usr/local/src/yyjson-0.10.0

# Adds the trixie suite, binaries and sources, and the pin that lets only the two yyjson
# packages come from it.
add_trixie_for_yyjson() {
  local archive keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  archive=$(bash "$(dirname "$0")/bookworm-archive.sh")
  if [ -z "$archive" ]; then
    echo "no apt source serving bookworm was found; cannot add the trixie suite for yyjson" >&2
    exit 1
  fi
  cat > /etc/apt/sources.list.d/hvdl-trixie.sources <<SRC
Types: deb deb-src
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
}

# Every package the build, the tests and the tools use, by name: recommends stay off, so nothing
# may be assumed to come along with something else. Packages every Debian 12 system has (bash,
# coreutils, dpkg, findutils, grep, mawk, sed, util-linux) are not listed. One per line, sorted.
packages=(
  binutils              # nm, readelf, strip: ABI and package checks, benchmark size figure
  ca-certificates       # the CA bundle libcurl verifies the service's certificate with
  clang                 # ASan+UBSan builds and the fuzz targets
  cmake                 # cmake, ctest
  curl                  # the HTTP client the end-to-end tests and the serve benchmark send with
  dpkg-dev              # dpkg-source, which unpacks yyjson's source package
  ffmpeg                # makes the short clip the real-player test plays
  fish                  # the pseudo-terminal test tries hvdl's fish completion
  g++
  gcc                   # the ThreadSanitizer build and the package test's C consumer
  googletest
  libbenchmark-dev      # scripts/bench.sh
  libclang-rt-14-dev    # clang's sanitizer runtimes and libFuzzer
  libcurl4-openssl-dev  # the reference host's HTTPS transport
  libgmock-dev
  libgtest-dev
  libmicrohttpd-dev     # hvdl serve's HTTP server
  libpugixml-dev        # hvdl serve reads PROPFIND bodies with it
  libssl-dev            # libcrypto: the reference host's listing cache name, torrent info-hashes
  libyyjson-dev         # from trixie, pinned above
  libyyjson0
  litmus                # the WebDAV test suite run against hvdl serve
  llvm                  # llvm-symbolizer, for readable sanitizer and fuzzer reports
  mktorrent             # real torrent files made by the end-to-end tests
  mpv                   # the real media player hvdl play starts in the end-to-end tests
  ninja-build
  openjdk-17-jdk-headless  # javac, java, jni.h, keytool: the JNI example run on a desktop JVM
  openssl               # throwaway certificates for the end-to-end tests' mock service
  pkg-config            # finds yyjson; the package test's pkg-config consumer
  python3               # the end-to-end tests' mock service (standard library only)
  rclone                # a WebDAV client of its own that lists and reads hvdl serve's share
  transmission-cli      # transmission-show: the info-hash and magnet the end-to-end tests expect
  valgrind              # memcheck over the unit tests
  wrk                   # scripts/bench-serve.sh: requests a second against hvdl serve
  zsh                   # the pseudo-terminal test types at hvdl's zsh completion
)

installed() { dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qx installed; }
yyjson_version() { dpkg-query -W -f='${Version}' libyyjson-dev 2>/dev/null || true; }
have_yyjson_source() {
  grep -qs '#define YYJSON_VERSION_STRING "0.10.0"' "$yyjson_src/src/yyjson.h" &&
    [ -f "$yyjson_src/src/yyjson.c" ]
}

# Unpacks trixie's yyjson source package into $yyjson_src, by way of a scratch folder so that a
# failed fetch leaves nothing half made behind.
fetch_yyjson_source() {
  local scratch
  scratch=$(mktemp -d)
  (cd "$scratch" && apt-get source -qq yyjson/trixie) >"$scratch/log" 2>&1 || {
    cat "$scratch/log" >&2
    rm -rf "$scratch"
    echo "install-deps.sh: apt-get source yyjson/trixie failed" >&2
    exit 1
  }
  rm -rf "$yyjson_src"
  mkdir -p "$(dirname "$yyjson_src")"
  mv "$scratch"/yyjson-0.10.0*/ "$yyjson_src"
  rm -rf "$scratch"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# Another yyjson than 0.10.0 is as good as none: the build refuses it, and the pin replaces it.
case "$(yyjson_version)" in
  0.10.0* | '') ;;
  *) missing+=("libyyjson-dev 0.10.0 (found $(yyjson_version))") ;;
esac
have_yyjson_source || missing+=("yyjson 0.10.0 source in $yyjson_src")
if [ ${#missing[@]} -eq 0 ]; then
  echo "dependencies present (yyjson $(yyjson_version)); nothing to install"
  exit 0
fi
list=$(printf '%s, ' "${missing[@]}")
list=${list%, }

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: installing with sudo: $list" >&2
    exec sudo bash "$0" "$@"
  fi
  echo "install-deps.sh: missing packages: $list" >&2
  echo "install-deps.sh: installing them needs root: run it as root, or with sudo at hand" >&2
  exit 1
fi
echo "installing: $list"

export DEBIAN_FRONTEND=noninteractive
add_trixie_for_yyjson
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

version=$(yyjson_version)
case "$version" in
  0.10.0*) ;;
  *) echo "libyyjson-dev $version installed; 0.10.0 is required" >&2; exit 1 ;;
esac
have_yyjson_source || fetch_yyjson_source
if ! have_yyjson_source; then
  echo "install-deps.sh: the source unpacked in $yyjson_src is not yyjson 0.10.0" >&2
  exit 1
fi
echo "dependencies installed (yyjson $version, its source in $yyjson_src)"

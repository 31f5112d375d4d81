#!/usr/bin/env bash
# Installs the built tree into a scratch prefix, checks what landed there, then builds the tiny
# C consumer out of tree twice (CMake package, then pkg-config) and runs both. Every place that
# carries the version must carry the project's one version, VERSION. When the reference host was
# built, it also checks the installed hvdl: it runs from the prefix, finds the plug-in installed
# with it, and still does once the prefix is moved elsewhere.
# Usage: check_package.sh BUILD_DIR SCRATCH_DIR CONSUMER_SOURCE_DIR CMAKE C_COMPILER GENERATOR
#        VERSION WITH_HVDL (ON or OFF)
set -euo pipefail
build=$1 work=$2 consumer=$3 cmake=$4 cc=$5 generator=$6 version=$7 with_hvdl=$8
lib=libhalvex-halvexplayer-debrid-link-client

rm -rf "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "check_package: $*" >&2; exit 1; }
libfile=$(find "$prefix" -name "$lib.so.$version" -type f)
[ -n "$libfile" ] || fail "$lib.so.$version was not installed"
libdir=$(dirname "$libfile")
[ "$(readlink "$libdir/$lib.so.1")" = "$lib.so.$version" ] || fail "$lib.so.1 does not point at the library"
[ "$(readlink "$libdir/$lib.so")" = "$lib.so.1" ] || fail "$lib.so does not point at $lib.so.1"
soname=$(readelf -d "$libfile" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "$lib.so.1" ] || fail "SONAME is '$soname'"
for h in hvrch.h halvex-io.h hvdl_version.h; do
  [ -f "$prefix/include/$h" ] || fail "include/$h was not installed"
done
[ -z "$(find "$prefix" -name 'hvdl_internal.h')" ] || fail "the internal header was installed"
# The headers point hosts to the guide, the other notes, the list of changes and the examples;
# all come with them, laid out as in the source tree.
docs=$prefix/share/doc/halvex_debrid_link
grep -q '^# Host guide$' "$docs/docs/host-guide.md" 2>/dev/null || fail "the host guide was not installed in $docs/docs"
grep -q '^# Reliability$' "$docs/docs/reliability.md" 2>/dev/null || fail "the reliability notes were not installed in $docs/docs"
grep -q "^## $version" "$docs/CHANGES.md" 2>/dev/null || fail "CHANGES.md for $version was not installed in $docs"
# Every relative link of an installed document leads to a file installed with it.
broken=""
while IFS= read -r doc; do
  for target in $(grep -oE '\]\([^)#]+' "$doc" | sed 's/^](//' | grep -vE '^[a-z]+:' || true); do
    [ -e "$(dirname "$doc")/$target" ] || broken="$broken ${doc#"$docs"/} -> $target;"
  done
done < <(find "$docs" -name '*.md')
[ -z "$broken" ] || fail "installed documents link to what was not installed:$broken"
# The installed example host builds from the installed headers alone, as its note says, and
# reaches the URL it would play through the installed plug-in.
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror -I"$prefix/include" "$docs/examples/host.c" -ldl \
  -o "$work/example-host"
"$work/example-host" "$libdir/$lib.so.1" >/dev/null || fail "the installed example host failed"

expected="DEBRIDLINK $version $version "
# The consumer asks for exactly this version, so the package's version file must carry it.
"$cmake" -S "$consumer" -B "$work/with-cmake" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DHVDL_EXPECTED_VERSION="$version" >/dev/null
"$cmake" --build "$work/with-cmake" >/dev/null
out=$("$work/with-cmake/consumer")
case "$out" in "$expected"*) ;; *) fail "CMake consumer printed '$out'" ;; esac

pcdir=$libdir/pkgconfig
[ -f "$pcdir/halvex-debrid-link.pc" ] || fail "the pkg-config file was not installed"
pc_version=$(PKG_CONFIG_PATH=$pcdir pkg-config --modversion halvex-debrid-link)
[ "$pc_version" = "$version" ] || fail "the pkg-config file says version '$pc_version'"
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs halvex-debrid-link)
pc_libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir halvex-debrid-link)
# shellcheck disable=SC2086 # the flags are words on purpose
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "$consumer/consumer.c" $flags \
  -Wl,-rpath,"$pc_libdir" -o "$work/with-pkg-config"
out=$("$work/with-pkg-config")
case "$out" in "$expected"*) ;; *) fail "pkg-config consumer printed '$out'" ;; esac

check_hvdl() {
  local root=$1 hvdl=$1/bin/hvdl home=$work/home out
  [ -x "$hvdl" ] || fail "bin/hvdl was not installed under $root"
  out=$(HOME=$home "$hvdl" --json info) || fail "hvdl info failed under $root"
  case "$out" in *"\"plugin\":\"$root/"*"/$lib.so.1\""*) ;; *) fail "hvdl under $root loaded the plug-in from elsewhere: $out" ;; esac
  out=$(HOME=$home "$hvdl" --demo ls downloader) || fail "hvdl --demo ls failed under $root"
  case "$out" in *Big.Buck.Bunny*) ;; *) fail "hvdl --demo ls printed '$out'" ;; esac
}

if [ "$with_hvdl" = ON ]; then
  check_hvdl "$prefix"
  man=$prefix/share/man/man1/hvdl.1
  completion=$prefix/share/bash-completion/completions/hvdl
  [ -f "$man" ] || fail "the man page was not installed"
  head -n 1 "$man" | grep -q '^\.TH HVDL 1 ' || fail "hvdl.1 is not a man page"
  [ -f "$completion" ] || fail "the bash completion was not installed"
  # The completion offers the commands that start with what was typed.
  offered=$(bash -c 'source "$1"; COMP_WORDS=(hvdl i); COMP_CWORD=1; _hvdl; echo "${COMPREPLY[*]}"' _ "$completion")
  [ "$offered" = "info is-torrent is-magnet" ] || fail "completing 'hvdl i' offered '$offered'"
  # The zsh and fish completions lie where those shells look under the prefix.
  for script in share/zsh/site-functions/_hvdl share/fish/vendor_completions.d/hvdl.fish; do
    [ -f "$prefix/$script" ] || fail "$script was not installed"
  done

  # A prefix moved elsewhere as a whole keeps working, with its own plug-in.
  moved=$work/elsewhere/prefix
  mkdir -p "$work/elsewhere"
  mv "$prefix" "$moved"
  check_hvdl "$moved"
  rm "$(dirname "$(find "$moved" -name "$lib.so.1")")/$lib.so"*
  if out=$(HOME=$work/home "$moved/bin/hvdl" info 2>&1); then fail "hvdl ran without its plug-in"; fi
  case "$out" in *"tried beside hvdl: $moved/"*) ;; *) fail "hvdl without its plug-in said '$out'" ;; esac
  echo "package: installed hvdl finds its plug-in, also in a moved prefix"
fi
echo "package: installed layout, CMake consumer and pkg-config consumer all good"

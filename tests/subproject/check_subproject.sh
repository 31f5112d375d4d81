#!/usr/bin/env bash
# Configures the parent project in outer/ from scratch, builds its host and runs it.
# Usage: check_subproject.sh SOURCE_DIR OUTER_DIR BUILD_DIR CMAKE C_COMPILER CXX_COMPILER GENERATOR
set -euo pipefail
source_dir=$1 outer=$2 build=$3 cmake=$4 cc=$5 cxx=$6 generator=$7

rm -rf "$build"
"$cmake" -S "$outer" -B "$build" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DHVDL_SOURCE_DIR="$source_dir" >"$build.log" 2>&1 ||
  { cat "$build.log" >&2; echo "check_subproject: the parent project does not configure" >&2; exit 1; }
# The machine is shared: a few jobs are enough for the library's handful of sources.
"$cmake" --build "$build" --target outer_host -j 4 >>"$build.log" 2>&1 ||
  { cat "$build.log" >&2; echo "check_subproject: the parent's host does not build" >&2; exit 1; }
"$build/outer_host"

#!/usr/bin/env bash
# Prints the archive that serves Debian 12 ("bookworm") to this machine, read from its own apt
# sources (deb822 .sources files, then one-line .list files), so that whatever the project installs
# comes from an archive the machine already uses. Prints nothing when no source names bookworm.
set -euo pipefail

# deb822: blank-line separated records; the first URI of an enabled record whose Suites name
# bookworm.
from_deb822() {
  awk 'BEGIN { RS = ""; FS = "\n" }
    {
      uri = ""; suites = ""; enabled = 1
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^URIs:/) { v = $i; sub(/^URIs:[[:space:]]*/, "", v); split(v, a, /[[:space:]]+/); uri = a[1] }
        else if ($i ~ /^Suites:/) { v = $i; sub(/^Suites:/, "", v); suites = " " v " " }
        else if ($i ~ /^Enabled:[[:space:]]*(no|false)/) enabled = 0
      }
      if (enabled && uri != "" && suites ~ /[[:space:]]bookworm[[:space:]]/) print uri
    }' "$@"
}

# One-line: "deb [options] URI SUITE COMPONENT...".
from_one_line() {
  awk '$1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) == "bookworm") print $i
    }' "$@"
}

shopt -s nullglob
found=""
for f in /etc/apt/sources.list.d/*.sources; do found+=$(from_deb822 "$f")$'\n'; done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && found+=$(from_one_line "$f")$'\n'
done
found=${found#"${found%%[![:space:]]*}"}
[ -n "$found" ] && printf '%s\n' "${found%%$'\n'*}"
exit 0

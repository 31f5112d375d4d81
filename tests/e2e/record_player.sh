#!/bin/bash
# A stand-in media player for the tests. It writes the name it was started by, then each of its
# arguments, one a line, to the file HVDL_RECORD names, and what it read on standard input to
# HVDL_RECORD.stdin; says "player ran" on standard output; and exits with HVDL_RECORD_EXIT
# (default 0). Bash builtins only, so that it runs whatever PATH a test gives hvdl.
printf '%s\n' "${0##*/}" "$@" > "$HVDL_RECORD"
printf '%s' "$(</dev/stdin)" > "$HVDL_RECORD.stdin"
echo "player ran"
exit "${HVDL_RECORD_EXIT:-0}"

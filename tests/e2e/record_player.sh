#!/bin/bash
# A stand-in media player for the tests. It writes the name it was started by, then each of its
# arguments, one a line, to the file HVDL_RECORD names, its environment to HVDL_RECORD.env and
# what it read on standard input to HVDL_RECORD.stdin; says "player ran" on standard output; and
# exits with HVDL_RECORD_EXIT (default 0). Bash builtins only, so that it runs whatever PATH a
# test gives hvdl. With HVDL_RECORD_SLEEP set it writes its process number to HVDL_RECORD.pid
# instead and becomes `sleep HVDL_RECORD_SLEEP`, a player that plays until a signal ends it.
if [ -n "$HVDL_RECORD_SLEEP" ]; then
    echo $$ > "$HVDL_RECORD.pid.tmp" && mv "$HVDL_RECORD.pid.tmp" "$HVDL_RECORD.pid"
    exec sleep "$HVDL_RECORD_SLEEP"
fi
printf '%s\n' "${0##*/}" "$@" > "$HVDL_RECORD"
export -p > "$HVDL_RECORD.env"
printf '%s' "$(</dev/stdin)" > "$HVDL_RECORD.stdin"
echo "player ran"
exit "${HVDL_RECORD_EXIT:-0}"

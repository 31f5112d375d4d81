#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# replays every seed corpus, then fuzzes each target for the given number of seconds.
#
#   bash scripts/fuzz.sh [seconds-per-target]     (default 10)
#
# Targets that read JSON get fuzz/json.dict, so that libFuzzer builds member names and escapes
# such as an escaped NUL within minutes instead of hours; those that read bencode get
# fuzz/bencode.dict, with a torrent's keys, the redactor fuzz/url.dict, with URL syntax,
# hvdl's key scrubber fuzz/key_scrub.dict, with the escapes and separators a key hides behind,
# hvdl's readers of a file server's header fields and of its resume record fuzz/http_fields.dict,
# its reader of a list of links fuzz/link_list.dict, with line ends and comments, and the
# share's readers of a client's request and of the names it lists fuzz/webdav.dict, with
# escapes, ranges and the tokens of PROPFIND bodies.
#
# The seed corpora in fuzz/corpus/<target> are never modified: each run grows its own working
# corpus in the build tree. An input that breaks a target is saved as
# <build>/findings/<target>-crash-*; fix the library, then add the input to fuzz/corpus/<target>
# so that every later run replays it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

seconds=${1:-10}
build=${HVDL_FUZZ_BUILD_DIR:-build/fuzz}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHVDL_SANITIZE=address -DHVDL_BUILD_FUZZ=ON -DHVDL_BUILD_TESTS=OFF -DHVDL_BUILD_TOOLS=OFF \
  >/dev/null
mkdir -p "$build/findings" "$build/logs"
if ! cmake --build "$build" --target fuzz_all >"$build/logs/build.log" 2>&1; then
  tail -n 40 "$build/logs/build.log" >&2
  exit 1
fi

json_targets=" settings entry dlcfg envelope downloader_list seedbox_files added http_msg operations "
json_targets+="store_pages "
bencode_targets=" bencode torrent sniff "
http_field_targets=" content_range resume_record retry_after "
targets=0
executions=0
failed=()
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  exe="$build/fuzz/fuzz_$target"
  work="$build/corpus/$target"
  log="$build/logs/$target.log"
  mkdir -p "$work"
  targets=$((targets + 1))
  dict=()
  [[ $json_targets == *" $target "* ]] && dict=(-dict=fuzz/json.dict)
  [[ $bencode_targets == *" $target "* ]] && dict=(-dict=fuzz/bencode.dict)
  [[ $target == redact ]] && dict=(-dict=fuzz/url.dict)
  [[ $target == key_scrub ]] && dict=(-dict=fuzz/key_scrub.dict)
  [[ $http_field_targets == *" $target "* ]] && dict=(-dict=fuzz/http_fields.dict)
  [[ $target == link_list ]] && dict=(-dict=fuzz/link_list.dict)
  [[ $target == share_* ]] && dict=(-dict=fuzz/webdav.dict)
  if ! "$exe" -runs=0 "$seeds" >"$log" 2>&1 ||
     ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "${dict[@]}" -artifact_prefix="$build/findings/$target-" "$work" "$seeds" >>"$log" 2>&1; then
    failed+=("$target")
    tail -n 30 "$log" >&2
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  executions=$((executions + ${runs:-0}))
  echo "fuzz_$target: ${runs:-0} executions"
done

echo "fuzz: $targets targets, $executions executions, $seconds s each"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs in $build/findings)" >&2
  exit 1
fi

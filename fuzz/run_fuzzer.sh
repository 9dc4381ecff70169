#!/usr/bin/env bash
# Builds one libFuzzer target with clang (address and undefined-behaviour sanitizers) and runs it
# for a bounded time over its seeds. The binary is rebuilt only when one of its sources or a
# header under src/ is newer; the corpus it grows is kept between runs.
# Usage: run_fuzzer.sh CLANGXX SOURCE_ROOT WORK_DIR SECONDS TARGET_SOURCE [LIBRARY_SOURCE...]
# (sources relative to SOURCE_ROOT; seeds are in corpus/<target name>/ beside the target source)
set -euo pipefail
cxx=$1 root=$2 work=$3 seconds=$4 target=$5
shift 5
name=$(basename "${target%.cpp}")
seeds="$root/$(dirname "$target")/corpus/$name"
sources=("$root/$target")
for source in "$@"; do sources+=("$root/$source"); done
mkdir -p "$work/$name.corpus"
cd "$work"

stale() {
  [[ ! -x "$name" ]] && return 0
  [[ -n "$(find "${sources[@]}" -newer "$name" -print -quit)" ]] && return 0
  [[ -n "$(find "$root/src" -name '*.h' -newer "$name" -print -quit)" ]]
}
if stale; then
  "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "${sources[@]}" -o "$name.new"
  mv "$name.new" "$name"
fi

corpora=("$name.corpus")
[[ -d "$seeds" ]] && corpora+=("$seeds")
if ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" ./"$name" -max_total_time="$seconds" \
     -timeout=10 -rss_limit_mb=2048 -max_len=20000 -print_final_stats=1 "${corpora[@]}" \
     >"$name.log" 2>&1; then
  grep -E "^Done|stat::number_of_executed_units" "$name.log"
else
  tail -n 60 "$name.log"
  echo "$name found a failure; the input is in $work" >&2
  exit 1
fi

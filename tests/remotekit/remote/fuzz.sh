#!/bin/bash
# Builds the remote link's libFuzzer fuzzers with clang (address and undefined-behaviour
# sanitizers) and runs each for a short, bounded time. Objects are rebuilt only when their
# sources change. Usage: fuzz.sh SOURCE_DIR WORK_DIR [SECONDS_PER_FUZZER]
set -euo pipefail
src=$1
work=$2
seconds=${3:-12}
cxx=${FUZZ_CXX:-clang++}
mkdir -p "$work/obj"

sources=(
  src/remotekit/remote/wire_json.cpp
  src/remotekit/remote/remote_records.cpp
  src/remotekit/remote/line_codec.cpp
  src/remotekit/room/json_values.cpp
  src/remotekit/room/room_records.cpp
  src/platform/crypto/base64.cpp
  fuzz/remote/line_codec_fuzzer.cpp
  fuzz/remote/message_fuzzer.cpp
)
flags=(-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -I "$src/src")
headers=("$src"/src/remotekit/remote/*.h "$src"/src/remotekit/room/*.h "$src"/src/platform/crypto/*.h)

# Compiles one source when it or any header is newer than its object.
compile() {
  local source=$1
  local object="$work/obj/$(basename "${source%.cpp}").o"
  local newest
  newest=$(ls -t "$src/$source" "${headers[@]}" | head -1)
  if [[ ! -f "$object" || "$newest" -nt "$object" ]]; then
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c -o "$object" "$src/$source"
  fi
}

pids=()
for source in "${sources[@]}"; do
  compile "$source" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

common=("$work"/obj/{wire_json,remote_records,line_codec,json_values,room_records,base64}.o)
for name in line_codec_fuzzer message_fuzzer; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer -o "$work/$name" "$work/obj/$name.o" "${common[@]}"
done

run() {
  local name=$1
  local corpus="$work/$name.corpus"
  local log="$work/$name.log"
  mkdir -p "$corpus"
  if (cd "$work" && "./$name" -max_total_time="$seconds" -max_len=70000 -rss_limit_mb=1024 -timeout=10 \
        -print_final_stats=1 "$corpus" "$src/fuzz/remote/corpus" >"$log" 2>&1); then
    grep -E "^Done|peak_rss" "$log"
  else
    tail -n 60 "$log"
    echo "$name found a failure; its input is in $work" >&2
    return 1
  fi
}

run line_codec_fuzzer
run message_fuzzer

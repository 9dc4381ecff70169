#!/usr/bin/env bash
# Builds the parser fuzz targets with libFuzzer and runs them side by side for a few seconds.
# Usage: run_fuzz.sh CLANGXX SOURCE_ROOT WORK_DIR [SECONDS]
# Exits 77 (skipped) when the compiler cannot build a fuzzer at all. Targets are rebuilt
# only when one of their sources changed, and the corpus is kept between runs.
set -euo pipefail
cxx="$1" root="$2" work="$3" seconds="${4:-6}"
mkdir -p "$work"
cd "$work"

flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address -I"$root/src" -w)
if [ ! -x probe ]; then
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > probe.cpp
  if ! "$cxx" "${flags[@]}" probe.cpp -o probe 2>/dev/null; then
    echo "no libFuzzer with $cxx: skipped"
    [ "${CI:-}" = "true" ] && exit 1  # in CI a missing tool is a failure
    exit 77
  fi
fi

src="$root/src"
build() {  # name sources...
  local name="$1"; shift
  local sources=("$root/tests/core/sendspin/fuzz/$name.cpp" "$@" "$src/platform/text/utf8.cpp"
    "$src/platform/crypto/crypto.cpp" "$src/platform/crypto/openssl_lifetime.cpp"
    "$src/platform/crypto/base64.cpp")
  local newest
  newest=$(ls -t "${sources[@]}" "$src"/core/webio/*.h "$src"/core/sendspin/*.h "$src"/remotekit/sendspin/*.h | head -1)
  if [ -x "$name" ] && [ "$name" -nt "$newest" ]; then return 0; fi
  "$cxx" "${flags[@]}" "${sources[@]}" -lcrypto -o "$name.new" && mv "$name.new" "$name"
}
build websocket_frame_fuzz "$src/core/webio/websocket_frame.cpp" & frame=$!
build http_head_fuzz "$src/core/webio/http_request.cpp" "$src/core/webio/websocket_frame.cpp" \
  "$src/platform/net/accepted_socket.cpp" "$src/platform/net/peer_quota.cpp" & http=$!
build sendspin_message_fuzz "$src/remotekit/sendspin/sendspin_protocol.cpp" & message=$!
wait $frame && wait $http && wait $message

# Seeds: one well-formed input of each kind.
mkdir -p seeds/frame seeds/http seeds/message corpus/frame corpus/http corpus/message
printf '\x05\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58\x88\x82\x00\x00\x00\x00\x03\xe8' > seeds/frame/masked
printf 'GET /sendspin?x=1 HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n\x81\x00' > seeds/http/upgrade
printf '{"type":"client/time","payload":{"client_transmitted":12.9}}' > seeds/message/time
printf '{"type":"stream/start","payload":{"player":{"sample_rate":48000}}}' > seeds/message/start

run() {  # name corpus
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" ./"$1" -max_total_time="$seconds" -timeout=5 \
    -rss_limit_mb=2048 -max_len=20000 -print_final_stats=1 "corpus/$2" "seeds/$2" > "$1.log" 2>&1
}
pids=()
for target in websocket_frame_fuzz:frame http_head_fuzz:http sendspin_message_fuzz:message; do
  run "${target%%:*}" "${target##*:}" & pids+=($!)
done
status=0
names=(websocket_frame_fuzz http_head_fuzz sendspin_message_fuzz)
for i in 0 1 2; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: $(grep -E '^Done' "${names[$i]}.log" || echo done)"
  else
    echo "${names[$i]} FAILED:"
    tail -40 "${names[$i]}.log"
    status=1
  fi
done
exit $status

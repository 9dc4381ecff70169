#!/usr/bin/env bash
# The guest browser test on two private test hosts: network namespaces made for this run and
# joined by a veth pair whose addresses exist only inside them. The guest server runs in one
# at its namespace address (a literal IPv4 Host, as a phone would send), headless Chromium in
# the other. Everything made here is removed on exit, whatever happens.
#
# Usage: run_guest_e2e.sh HOST_BINARY PAGE_FOLDER PEERS_DIR [STORY]
# STORY is the browser's script (guest_e2e.mjs unless named); the host is started with
# PAGE_FOLDER, the port and the server's address.
# Exits 77 (skipped) when namespaces cannot be made or a tool is missing; with CI=true, 1.
set -euo pipefail

host_binary=$1
page_folder=$2
peers_dir=$3
story=${4:-guest_e2e.mjs}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIP: $*" >&2
  [ "${CI:-}" = "true" ] && exit 1  # in CI a missing tool is a failure
  exit 77
}
command -v ip >/dev/null || skip "ip (iproute2) is missing"
command -v node >/dev/null || skip "node is missing"
command -v chromium >/dev/null || skip "chromium is missing"
[ -d "$peers_dir/node_modules/ws" ] || skip "the test peers' npm packages are missing (tests/peers/setup)"

# Names unique to this run, so that parallel runs never meet.
tag=$$
server_ns="ondgs$tag"
browser_ns="ondgb$tag"
subnet="10.213.$((tag % 250 + 1))"
server_address="$subnet.1"
browser_address="$subnet.2"
port=7766

cleanup() {
  ip netns pids "$server_ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
  ip netns pids "$browser_ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
  ip netns del "$server_ns" 2>/dev/null || true
  ip netns del "$browser_ns" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add "$server_ns" 2>/dev/null || skip "network namespaces cannot be made here"
ip netns add "$browser_ns" || skip "network namespaces cannot be made here"
ip link add "vgs$tag" netns "$server_ns" type veth peer name "vgb$tag" netns "$browser_ns" ||
  skip "no veth pair"
ip -n "$server_ns" addr add "$server_address/24" dev "vgs$tag"
ip -n "$browser_ns" addr add "$browser_address/24" dev "vgb$tag"
# More machines on the browser's side: one address holds only a few guests of the party.
for host in 11 12 13 14; do ip -n "$browser_ns" addr add "$subnet.$host/24" dev "vgb$tag"; done
for ns in "$server_ns" "$browser_ns"; do ip -n "$ns" link set lo up; done
ip -n "$server_ns" link set "vgs$tag" up
ip -n "$browser_ns" link set "vgb$tag" up

cd "$here"
# Its own deadline, inside the test's, so that the namespaces are always removed here
# (GUEST_E2E_SECONDS lengthens it for longer runs).
timeout --kill-after=5 "${GUEST_E2E_SECONDS:-100}" ip netns exec "$browser_ns" node "$story" "$server_address" "$port" "$peers_dir" \
  ip netns exec "$server_ns" "$host_binary" "$page_folder" "$port" "$server_address"

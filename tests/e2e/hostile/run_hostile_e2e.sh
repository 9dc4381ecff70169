#!/usr/bin/env bash
# Runs the hostile-peer test in a network namespace made for this run, so that its thousands
# of loopback connections meet nothing else on the machine. The namespace is removed on exit,
# whatever happens.
#
# Usage: run_hostile_e2e.sh TEST_BINARY PAGE_FOLDER
# Exits 77 (skipped) when namespaces cannot be made, and fails instead when CI=true.
set -euo pipefail

test_binary=$1
page_folder=$2

skip() {
  echo "SKIP: $*" >&2
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
}
command -v ip >/dev/null || skip "ip (iproute2) is missing"

ns="ondhp$$"
cleanup() {
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add "$ns" 2>/dev/null || skip "network namespaces cannot be made here"
ip -n "$ns" link set lo up
# Its own deadline, inside the test's, so that the namespace is always removed here.
timeout --kill-after=5 280 ip netns exec "$ns" "$test_binary" "$page_folder"

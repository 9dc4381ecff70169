#!/usr/bin/env bash
# How closely a guest's browser plays with the computer's own output, measured from outside:
# the guest timing test's rig (the application model with one local output and headless
# Chromium as a guest, on one private PulseAudio bus, in two network namespaces) run for 60 s
# of clicks, two a second, once with the capture driver on the bus's clock and once on a null
# sink of its own (fed in blocks of one size, so its clock runs steadily some 280 ppm fast
# against the bus's), where the guest must hold the capture's rate against its own output's.
# Prints, for each clock arrangement and guest, the median offset from the local output, the
# 95th percentile of its distance from that median, its jitter (standard deviation), its drift
# and its largest step between neighbouring clicks, each against its target on a quiet machine.
#
# Usage: bench/sync/guest_sync_bench.sh [BUILD_DIR]   (default: build-test, where the rig's
# host program is built with the tests). The environment can set SECONDS_OF_CLICKS (60),
# CLOCKS (1 or 2: only that arrangement; both when unset), GUESTS (1 or 2 browsers, each
# measured), PLATFORM (the browsers' user agent: linux, mac, windows, ios or android) and STALLS
# (how often the browsers' audio is held still for 60 ms during the run, as the test does; 0
# here).
# Needs root for the namespaces, like the test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# Absolute, since the rig runs from the test's own folder.
build=$(cd "${1:-$root/build-test}" && pwd)
host="$build/tests/e2e/guest/guest_timing_host"
[ -x "$host" ] || { echo "build $host first (cmake --build $build --target guest_timing_host)" >&2; exit 2; }
seconds=${SECONDS_OF_CLICKS:-60}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
measured=0
for clocks in ${CLOCKS:-1 2}; do
  # Each guest's page may take up to 80 s to find its output's rate before the clicks start.
  CLOCKS=$clocks CLICKS=$((seconds * 2)) GUEST_E2E_SECONDS=$((seconds + 60 + 80 * ${GUESTS:-1})) \
    STALLS=${STALLS:-0} \
    TRAINS=1 bash "$root/tests/e2e/guest/run_guest_e2e.sh" "$host" "$root/resources/guest" \
    "$root/tests/peers/node" guest_timing.mjs >"$log" 2>&1 || true
  mapfile -t lines < <(grep -o 'timing[0-9]* clicks=.*' "$log")
  if [ "${#lines[@]}" -eq 0 ]; then
    cat "$log" >&2
    echo "guest_sync_bench: no measurement with $clocks clock(s)" >&2
    continue
  fi
  measured=$((measured + 1))
  arrangement="one clock"
  [ "$clocks" = 2 ] && arrangement="two clocks (the capture on a null sink of its own)"
  printf 'guest sync over %d s, %s, %s, load %s\n' "$seconds" "${PLATFORM:-linux}" "$arrangement" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  # The engine's rate correction of each row (the local output first, then the guests' rows)
  # and the rate each guest page found for its output's clock against its own.
  grep -o 'plan slot=.*' "$log" | sed -n 's/plan slot=\([0-9]*\) .* ppm=\([^ ]*\).*/  row \1 rate correction \2 ppm/p'
  for name in Timer "Timer 2"; do
    grep -o "\] $name: {.*" "$log" | tail -1 | grep -o '"ratePpm":[^,}]*' |
      sed "s/\"ratePpm\":/  $name's page: output clock /; s/\$/ ppm/" || true
  done
  guest=0
  for line in "${lines[@]}"; do
    guest=$((guest + 1))
    field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
    printf 'guest %d: %s clicks, %s lost\n' "$guest" "$(field clicks)" "$(field lost)"
    awk -v m="$(field offset)" -v p="$(field p95)" -v j="$(field jitter)" -v d="$(field drift)" \
      -v s="$(field step)" 'BEGIN {
      printf "  median offset %8.3f ms    (target within 1 ms)    %s\n", m, (m <= 1 && m >= -1) ? "met" : "missed"
      printf "  p95           %8.3f ms    (target within 2 ms)    %s\n", p, p <= 2 ? "met" : "missed"
      printf "  jitter        %8.3f ms\n", j
      if (d == "nan") printf "  drift         unknown      (no two clicks 2 s apart without a step)\n"
      else printf "  drift         %8.1f µs/s  (target within 5 µs/s)  %s\n", d, (d <= 5 && d >= -5) ? "met" : "missed"
      printf "  largest step  %8.3f ms    (target at most 2 ms)   %s\n", s, s <= 2 ? "met" : "missed"
    }'
  done
done
[ "$measured" -gt 0 ] || exit 1

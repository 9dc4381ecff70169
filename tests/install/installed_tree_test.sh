#!/usr/bin/env bash
# Installs this build into a temporary prefix and starts the installed binary the way
# scripts/launch does (its own Xvfb) on a private PulseAudio that has no capture sink, with the
# build tree's and the source tree's files hidden from it. Sending at start makes it install the
# capture driver from its own libexec folder, as the start prompt's "Install driver" does, and
# then send; SIGTERM puts the default output back.
# Usage: installed_tree_test.sh <build folder> <source folder> <version>
set -uo pipefail
build=$1 source=$2 version=$3

fail() { echo "installed_tree_test: $*" >&2; exit 1; }
missing() {
  echo "installed_tree_test: $1" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
for tool in pulseaudio pactl Xvfb unshare; do
  command -v "$tool" >/dev/null 2>&1 || missing "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-installed.XXXXXX")
pulse_pid="" launch_pid=""
cleanup() {
  [ -n "$launch_pid" ] && kill -TERM "$launch_pid" 2>/dev/null && wait "$launch_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill -TERM "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # wait_for <seconds> <command...>
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install failed"; }
[ "$("$prefix/bin/ondrel" --version)" = "Ondrel $version" ] || fail "--version does not say Ondrel $version"
cp "$source/scripts/launch" "$work/launch"

# A sound server with one output and no capture sink.
mkdir -p "$work/pulse/run" "$work/pulse/state" "$work/pulse/home"
cat >"$work/pulse/server.pa" <<PA
load-module module-null-sink sink_name=speakers rate=48000 channels=2 sink_properties=device.description=Speakers
set-default-sink speakers
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
PA
HOME="$work/pulse/home" XDG_RUNTIME_DIR="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse/run" \
  PULSE_STATE_PATH="$work/pulse/state" setsid pulseaudio -n -F "$work/pulse/server.pa" \
  --daemonize=no --system=no --exit-idle-time=-1 --realtime=no --high-priority=no \
  --use-pid-file=no --log-target=file:"$work/pulse/log" </dev/null &
pulse_pid=$!
export PULSE_SERVER="unix:$work/pulse/native"
wait_for 15 pactl info || { cat "$work/pulse/log" >&2; fail "the private sound server did not start"; }
sinks() { pactl list short sinks | cut -f2; }
sinks | grep -qxF Ondrel && fail "the capture sink is there before the test"

# The installed copy must not reach this build: its files are covered in a mount namespace of
# the launch alone.
hidden=("$build/share" "$build/libexec" "$build/bin" "$source/resources" "$source/scripts")
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
mkdir -p "$work/home" "$work/config"
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR HOME="$work/home" XDG_CONFIG_HOME="$work/config" TMPDIR="$work" \
  ONDREL_SEND_AT_START=1 ONDREL_SCREENSHOT="$work/main-window.png" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0" \
  "${namespace[@]}" bash -c 'for d in "${@:2}"; do [ -d "$d" ] && mount -t tmpfs tmpfs "$d"; done; exec "$1" "'"$prefix"'/bin/ondrel"' \
  _ "$work/launch" "${hidden[@]}" >"$work/launch.log" 2>&1 &
launch_pid=$!

wait_for 90 sh -c 'pactl list short sinks | cut -f2 | grep -qxF Ondrel' ||
  { cat "$work/launch.log" >&2; fail "the capture driver was not installed"; }
# The installer makes the sink first and then writes the file that brings it back at login.
wait_for 30 grep -q "module-null-sink sink_name=Ondrel " "$work/config/pulse/default.pa" ||
  fail "the driver is not kept for the next login"
wait_for 30 sh -c '[ "$(pactl get-default-sink)" = Ondrel ]' ||
  { cat "$work/launch.log" >&2; fail "sending did not start (default output $(pactl get-default-sink))"; }
[ -s "$work/main-window.png" ] || fail "no picture of the main window"

kill -TERM "$launch_pid"
wait "$launch_pid" 2>/dev/null
launch_pid=""
[ "$(pactl get-default-sink)" = speakers ] || { cat "$work/launch.log" >&2; fail "the default output was not put back"; }
echo "installed_tree_test: installed, driver installed from the installed tree, sent, default output back"

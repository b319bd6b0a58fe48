#!/usr/bin/env bash
# Runs one journey of the end-to-end suite under node's test runner, in a user and network
# namespace of its own with only loopback, so neither the program nor the test can reach
# anything outside this machine, and on an X server of its own.
#   run_journey.sh <program> <journey.mjs> <work folder> <node>
set -euo pipefail
app="$1" journey="$2" work="$3" node="$4"
rm -rf "$work"
mkdir -p "$work"
# Software rendering without compositing keeps runs under Xvfb deterministic. The program's
# own leak report is not what this suite checks (the smoke suite does), and a second start
# of the program ends through exit().
export VELMORA_APP="$app" JOURNEY_WORK="$work" WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
cd "$(dirname "$journey")"
# Without the namespace the program would try the real sites: skipped (CTest's SKIP_RETURN_CODE).
if ! unshare --user --map-root-user --net sh -c 'ip link set lo up' 2>/dev/null; then
  echo "skipped: this system gives no unprivileged user and network namespace (unshare -rn)" >&2
  exit 77
fi
# Never the display of the rest of the suite: the accessibility bus a program starts is
# announced on its display, with a socket in this journey's runtime folder that goes when the
# journey ends, and every later GTK program on a shared display would be handed that dead
# address (the engine then cannot start its sandbox and aborts). -displayfd picks a free
# display without the race of several journeys starting at once.
ready="$work/display"
mkfifo "$ready"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
read -r display <"$ready"
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
status=0
unshare --user --map-root-user --net sh -c 'ip link set lo up && exec "$@"' sh \
  "$node" --test --test-reporter=spec "$journey" || status=$?
exit "$status"

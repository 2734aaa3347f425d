#!/usr/bin/env bash
# Auto-scroll's frame times under Xvfb: starts an X server on a free display, runs
# bench_autoscroll there and prints its table rows.
#
#   bench/autoscroll.sh BENCH_AUTOSCROLL_EXE [SECONDS [PIXELS_PER_SECOND...]]
set -euo pipefail
exe=$1
shift
command -v Xvfb >/dev/null || { echo "autoscroll: skipped: Xvfb is not installed"; exit 0; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-autoscroll-XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb "$exe" "$@"

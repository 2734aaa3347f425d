#!/usr/bin/env bash
# Installs what is missing, builds, starts the bundled demo site on 127.0.0.1:8930 (unless
# something already answers there) and runs the reader against it. The demo site is stopped when
# the reader exits. Options are passed to the reader; with --site URL or TOLVANE_SITE set the
# reader reads that site and no demo site is started.
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "run.sh: the reader is a desktop program and needs a display, but none is set (DISPLAY is empty)." >&2
  echo "run.sh: run it on a virtual display with:  xvfb-run ./run.sh" >&2
  exit 1
fi

scripts/install-deps
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tolvane-reader tolvane-demo-site

own_site=1
for arg in "$@"; do
  case "$arg" in --site|--site=*) own_site=0 ;; esac
done
[ -n "${TOLVANE_SITE:-}" ] && own_site=0

answers() { (exec 3<>/dev/tcp/127.0.0.1/8930) 2>/dev/null; }

demo_pid=
stop_demo() {
  if [ -n "$demo_pid" ]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
}
trap stop_demo EXIT

site_args=()
if [ "$own_site" = 1 ]; then
  if answers; then
    echo "run.sh: something already answers on 127.0.0.1:8930; using it as the site."
  else
    build/demo-site/tolvane-demo-site --port 8930 >/dev/null &
    demo_pid=$!
    for _ in $(seq 100); do
      answers && break
      kill -0 "$demo_pid" 2>/dev/null || { echo "run.sh: the demo site did not start." >&2; exit 1; }
      sleep 0.1
    done
    answers || { echo "run.sh: the demo site does not answer on 127.0.0.1:8930." >&2; exit 1; }
  fi
  site_args=(--site http://127.0.0.1:8930)
fi

status=0
build/tolvane-reader "${site_args[@]}" "$@" || status=$?
exit "$status"

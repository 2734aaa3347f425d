# What the end-to-end scripts share, sourced by them after they have set e2e_name (the prefix of
# their messages) and artifacts: skipping a run that lacks a tool, a work folder cleaned up at exit with every process started,
# waiting with a time limit, an X server without a window manager (and without backing store: an
# uncovered window shows nothing until it paints), the demo site, a program folder in a fresh
# home, and the questions asked of the X server and of the files the reader writes.
# Each script defines shot NAME (a screenshot into the artifact folder) for itself.

# Built with the sanitizers, the program's leaks are for the unit tests to find: at its exit under X
# the desktop's libraries (D-Bus, fontconfig, the GTK theme) keep allocations that LeakSanitizer
# would report. Any other sanitizer error, or a crash, still ends it with a status that fails.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-$e2e_name-XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

skip() {
  echo "$e2e_name: skipped: $*"
  exit 77
}
# require_tools TOOL...: skips the run (exit 77) when a tool or a Chinese font is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
  fc-list :lang=zh 2>/dev/null | grep -q . || skip "no Chinese font (fonts-wqy-zenhei) is installed"
}

fail() {
  echo "$e2e_name: FAIL: $*" >&2
  shot failure
  cp "$work/site.log" "$artifacts/requests.log" 2>/dev/null || true
  cp "$work"/reader-*.log "$artifacts/" 2>/dev/null || true
  exit 1
}
# wait_until DESCRIPTION COMMAND...: retries the command for up to 20 seconds.
wait_until() {
  local what=$1
  shift
  for _ in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  fail "timed out waiting for $what"
}

# start_x: an X server on a free display, DISPLAY set to it.
start_x() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  wait_until "the X server" test -s "$work/display"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# start_site SITE_EXE [OPTION...]: the demo site on a free port, logging its requests; its port in
# site_port.
start_site() {
  "$1" --port 0 --log "$work/site.log" "${@:2}" >"$work/site.out" 2>"$work/site.err" &
  pids+=($!)
  wait_until "the demo site" test -s "$work/site.out"
  site_port=$(head -n1 "$work/site.out" | tr -d '[:space:]')
}

# make_program READER_EXE: a copy of the reader in a fresh folder, its program folder, under a
# fresh home without an applications folder, as on a new account.
make_program() {
  program="$work/program"
  mkdir -p "$program" "$work/home/Desktop"
  cp "$1" "$program/tolvane-reader"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
  unset TOLVANE_SITE
}

gbk() { iconv -f GBK -t UTF-8 "$1" 2>/dev/null; }
file_has() { gbk "$1" | grep -qF -- "$2"; }
logged() { grep -qF -- "$1" "$work/site.log"; }
log_count() { grep -cF -- "$1" "$work/site.log" || true; }
# Succeeds once the log holds more than count lines with text (counted anew at each try).
log_count_above() { [ "$(log_count "$1")" -gt "$2" ]; }
visible() { xdotool search --onlyvisible --name "$1" | grep -q .; }
hidden() { ! visible "$1"; }
find_window() { xdotool search --onlyvisible --name "$1" | head -n1; }
focused() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
alive() { kill -0 "$reader_pid" 2>/dev/null; }
# ended_cleanly: the program, ended, exited with 0 (no crash, no sanitizer report at its exit).
ended_cleanly() {
  local status=0
  wait "$reader_pid" || status=$?
  [ "$status" = 0 ] || fail "the program exited with status $status"
}

main_title='Tolvane小说阅读器Ver2.0'

# Positions inside the main window (its client area is 824 x 583, the controls at fixed bounds).
search_box=(240 172)
first_book=(150 228)
first_chapter=(700 183)

# Search for the demo site's first book: click into the box (its hint text goes), type the title,
# press Enter.
search_for_the_book() {
  xdotool mousemove --window "$main" "${search_box[@]}" click 1
  sleep 0.3
  # xdotool maps a spare key to each Chinese character; the program may read the very first key
  # before it has seen the new mapping. A character typed and erased first takes that risk.
  xdotool type --delay 100 '星'
  sleep 0.3
  xdotool key ctrl+a BackSpace
  xdotool type --delay 100 '星海符师'
  xdotool key Return
}

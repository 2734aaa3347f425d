# What the end-to-end scripts share, sourced by them after they have set e2e_name (the prefix of
# their messages) and artifacts: skipping a run that lacks a tool, a work folder cleaned up at exit with every process started,
# waiting with a time limit, an X server without a window manager (and without backing store: an
# uncovered window shows nothing until it paints), the demo site, a program folder in a fresh
# home, and the questions asked of the X server and of the files the reader writes.
# new_artifacts defines shot NAME (a screenshot into the artifact folder); a script may define its own.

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

# keep_logs: the site's request log and the program's output into the artifact folder.
keep_logs() {
  cp "$work/site.log" "$artifacts/requests.log" 2>/dev/null || true
  cp "$work"/reader-*.log "$artifacts/" 2>/dev/null || true
}
fail() {
  echo "$e2e_name: FAIL: $*" >&2
  shot failure
  keep_logs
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

# new_artifacts [numbered]: an empty artifact folder, and shot NAME, a screenshot into it (numbered
# in the order taken when asked).
new_artifacts() {
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  if [ "${1-}" = numbered ]; then
    step=0
    shot() {
      step=$((step + 1))
      python3 "$here/x11.py" shot "$artifacts/$(printf %02d "$step")-$1.png" || true
    }
  else
    shot() { python3 "$here/x11.py" shot "$artifacts/$1.png" || true; }
  fi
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

# start_openbox: openbox as the window manager, waited for until it has taken the screen.
start_openbox() {
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wait_until "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}

# start_held_proxy [SLOW_FILE]: held_proxy.py in front of the demo site, holding its answers while
# $work/hold exists; its address in held_site, what it held in $work/held.log.
start_held_proxy() {
  python3 "$here/held_proxy.py" "$site_port" "$work/proxy.port" "$work/hold" "$work/held.log" "$@" \
    2>"$work/proxy.err" &
  pids+=($!)
  wait_until "the held proxy" test -s "$work/proxy.port"
  held_site="http://127.0.0.1:$(head -n1 "$work/proxy.port")"
}
held() { grep -qF "held $1" "$work/held.log" 2>/dev/null; }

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
ended() { ! alive; }
title_of() { xdotool getwindowname "$1" 2>/dev/null; }
title_is() { [ "$(title_of "$1")" = "$2" ]; }
title_starts() { case "$(title_of "$1")" in "$2"*) return 0 ;; *) return 1 ;; esac; }
# ended_cleanly: the program, ended, exited with 0 (no crash, no sanitizer report at its exit).
ended_cleanly() {
  local status=0
  wait "$reader_pid" || status=$?
  [ "$status" = 0 ] || fail "the program exited with status $status"
}

main_title='Tolvane小说阅读器Ver2.0'

# launch NAME [SITE]: starts the program against $base or SITE, its output in reader-NAME.log, and
# waits for its main window (id in main) to show and take the focus: without a window manager the
# program itself gives the window it shows the input focus. The program runs under
# "${reader_env[@]}" when set (a command such as env with its settings).
reader_env=()
launch() {
  (cd "$program" && exec "${reader_env[@]}" ./tolvane-reader --site "${2:-$base}" \
    >"$work/reader-$1.log" 2>&1) &
  reader_pid=$!
  pids+=("$reader_pid")
  wait_until "the main window" visible "^${main_title}\$"
  main=$(find_window "^${main_title}\$")
  wait_until "the main window to take the focus" focused "$main"
  sleep 0.5
}
# quit: closes the main window; the program must end, and cleanly.
quit() {
  python3 "$here/x11.py" close "$main"
  for _ in $(seq 100); do
    if ! alive; then
      ended_cleanly
      return 0
    fi
    sleep 0.2
  done
  fail "the program did not end when its main window was closed"
}

# Positions inside the main window (its client area is 824 x 583, the controls at fixed bounds).
search_box=(240 172)
first_book=(150 228)
first_chapter=(700 183)

# search_for TITLE: click into the search box (its hint text goes), type the title, press Enter.
search_for() {
  xdotool mousemove --window "$main" "${search_box[@]}" click 1
  sleep 0.3
  # xdotool maps a spare key to each Chinese character; the program may read the very first key
  # before it has seen the new mapping. The title's first character typed and erased first takes
  # that risk.
  xdotool type --delay 100 "${1:0:1}"
  sleep 0.3
  xdotool key ctrl+a BackSpace
  xdotool type --delay 100 "$1"
  xdotool key Return
}
# Search for the demo site's first book.
search_for_the_book() { search_for '星海符师'; }

# open_first_chapter TITLE BOOK_PAGE: the book found by a search (its page BOOK_PAGE asked for once
# more), opened by double-click, and its first chapter opened by double-click; the reader's window
# id in readerwin.
open_first_chapter() {
  local requests
  requests=$(log_count "$2")
  search_for "$1"
  wait_until "the book page after the search" log_count_above "$2" "$requests"
  sleep 0.5
  requests=$(log_count 'index.html')
  xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
  wait_until "the catalogue page" log_count_above 'index.html' "$requests"
  sleep 0.5
  xdotool mousemove --window "$main" "${first_chapter[@]}" click --repeat 2 --delay 80 1
  wait_until "the reader window" visible "^$1----"
  readerwin=$(find_window "^$1----")
}

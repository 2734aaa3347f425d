#!/usr/bin/env bash
# The library under a real X server: the real reader reads the demo site's first book from the
# site (three chapters, the last two with the Right key), keeps each page file, adds the book to
# the library from the result list's popup menu ("加入书库", its next-to-last item) and waits
# until the library has fetched every chapter (the site's log, and the download's progress gone
# from the main window's caption); then the site is stopped, and the book is opened and read
# again with the Right key: every chapter shows, and each page file is byte for byte the one
# written from the site.
#
#   tests/e2e/library.sh READER DEMO_SITE ARTIFACT_FOLDER
#
# Exits 77 (skipped) when Xvfb, xdotool, python3, iconv or a Chinese font is missing.
set -euo pipefail

reader_exe=${1:?usage: library.sh READER DEMO_SITE ARTIFACT_FOLDER}
site_exe=${2:?usage: library.sh READER DEMO_SITE ARTIFACT_FOLDER}
artifacts=${3:?usage: library.sh READER DEMO_SITE ARTIFACT_FOLDER}
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
e2e_name=library
# shellcheck source=session.sh
source "$here/session.sh"
require_tools Xvfb xdotool python3 iconv

rm -rf "$artifacts"
mkdir -p "$artifacts"
step=0
shot() {
  step=$((step + 1))
  python3 "$here/x11.py" shot "$artifacts/$(printf %02d "$step")-$1.png" || true
}

start_x
start_site "$site_exe"
site_pid=${pids[${#pids[@]}-1]}
base="http://127.0.0.1:$site_port"
make_program "$reader_exe"

title_of() { xdotool getwindowname "$1"; }
title_is() { [ "$(title_of "$1")" = "$2" ]; }

(cd "$program" && exec ./tolvane-reader --site "$base" >"$work/reader-library.log" 2>&1) &
reader_pid=$!
pids+=("$reader_pid")
wait_until "the main window" visible "^${main_title}\$"
main=$(find_window "^${main_title}\$")
wait_until "the main window to take the focus" focused "$main"
sleep 0.5

chapter_titles=('星海符师----第一章 观星台' '星海符师----第二章 会说话的符纸' '星海符师----第三章 风&amp;雨')

# read_the_book NAME: opens the first chapter by double-click and the next two with the Right
# key, keeping each page file as NAME-1.html and so on; closes the reader.
read_the_book() {
  xdotool mousemove --window "$main" "${first_chapter[@]}" click --repeat 2 --delay 80 1
  wait_until "the reader window" visible '^星海符师----'
  readerwin=$(find_window '^星海符师----')
  local i
  for i in 0 1 2; do
    if [ "$i" -gt 0 ]; then xdotool key Right; fi
    wait_until "chapter $((i + 1))" title_is "$readerwin" "${chapter_titles[$i]}"
    sleep 0.5
    cp "$program/temp/temp.html" "$work/$1-$((i + 1)).html"
    shot "$1-chapter-$((i + 1))"
  done
  python3 "$here/x11.py" close "$readerwin"
  wait_until "the main window to return" visible "^${main_title}"
  sleep 0.5
}

# --- from the site -----------------------------------------------------------------------------

search_for_the_book
wait_until "the book page after the search's redirect" logged '/book/1.html'
sleep 0.5
xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
wait_until "the catalogue page" logged 'index.html'
sleep 0.5
read_the_book site
file_has "$work/site-1.html" '观星台建在城北的山顶上' || fail "the first chapter's page file lacks its text"

# --- into the library ----------------------------------------------------------------------------

# Right-click the book's row; "加入书库" is the twelfth item down (separators are skipped).
xdotool mousemove --window "$main" "${first_book[@]}" click 3
sleep 0.5
shot popup-menu
for _ in $(seq 12); do xdotool key Down; sleep 0.05; done
xdotool key Return
wait_until "the library file" test -f "$program/shuku.db"
# The library asks for the book page and the catalogue, then each chapter: each chapter is then
# in the log twice, once for the reader and once for the library.
for i in 1 2 3; do
  wait_until "the library's request of chapter $i" log_count_above "/files/article/html/0/1/$i.html" 1
done
# Once everything is stored the caption is the main window's own again.
wait_until "the download to end" title_is "$main" "$main_title"
sleep 0.5
shot downloaded

# --- without the site -------------------------------------------------------------------------

kill "$site_pid"
wait "$site_pid" 2>/dev/null || true
if (exec 3<>"/dev/tcp/127.0.0.1/$site_port") 2>/dev/null; then fail "the demo site still answers"; fi
requests_before=$(wc -l <"$work/site.log")

xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
sleep 1
shot chapter-list-from-the-library
read_the_book library
for i in 1 2 3; do
  cmp "$work/site-$i.html" "$work/library-$i.html" \
    || fail "chapter $i from the library differs from the page written from the site"
done
[ "$(wc -l <"$work/site.log")" = "$requests_before" ] || fail "the site's log grew after it stopped"

# "我的书库", the last item of the popup menu: the book's row, and Enter on it reads the chapter
# last read.
xdotool mousemove --window "$main" "${first_book[@]}" click 3
sleep 0.5
for _ in $(seq 13); do xdotool key Down; sleep 0.05; done
xdotool key Return
wait_until "the library window" visible '^我的书库$'
librarywin=$(find_window '^我的书库$')
wait_until "the library window to take the focus" focused "$librarywin"
sleep 0.5
xdotool key Down Return
wait_until "the reader with the chapter last read" visible "^${chapter_titles[2]}\$"
sleep 0.5
shot library-window-read
cmp "$work/site-3.html" "$program/temp/temp.html" || fail "the chapter read from the library window differs"

python3 "$here/x11.py" close "$main"
for _ in $(seq 100); do
  if ! alive; then break; fi
  sleep 0.2
done
alive && fail "the program did not end when its main window was closed"
ended_cleanly
cp "$work/site.log" "$artifacts/requests.log"
cp "$work"/reader-*.log "$artifacts/" 2>/dev/null || true
cp "$work"/site-*.html "$work"/library-*.html "$artifacts/"
echo "library: passed; screenshots in $artifacts"

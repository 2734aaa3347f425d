#!/usr/bin/env bash
# The real reader under a real X server, keys pressed with xdotool while the site is slow or holds
# its answer (held_proxy.py), on a generated book of 340 chapters:
#  1. Right three times, 100 ms apart, while each chapter answers 0.6 s late: chapters 302, 303
#     and 304 are asked for, once each and in this order, no message box comes, and the caption,
#     the page file and yuedu.ini end on 304;
#  2. Right held down while each chapter answers 0.3 s late: one chapter for every press the key
#     repeats, in order, and no message box;
#  3. Esc while a chapter is held: no message box, the reader keeps its chapter, and the next
#     Right, pressed while the site still holds the first request, asks for the same chapter
#     again at once (the GET ended at Esc, and the selection went back);
#  4. Esc while a book's page is held: no message box, and a double-click opens the book again at
#     once (the busy state was left);
#  5. Esc while a search is held: no message box and no second request (the search's fallback);
#  6. SIGTERM while a search is held: the program ends at once, with 143.
#
#   tests/e2e/waits.sh READER DEMO_SITE ARTIFACT_FOLDER
#
# Exits 77 (skipped) when Xvfb, xdotool, python3, iconv or a Chinese font is missing.
set -euo pipefail

reader_exe=${1:?usage: waits.sh READER DEMO_SITE ARTIFACT_FOLDER}
site_exe=${2:?usage: waits.sh READER DEMO_SITE ARTIFACT_FOLDER}
artifacts=${3:?usage: waits.sh READER DEMO_SITE ARTIFACT_FOLDER}
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
e2e_name=waits
# shellcheck source=session.sh
source "$here/session.sh"
require_tools Xvfb xdotool python3 iconv

new_artifacts

# --- X server, a site of one long generated book behind the held proxy, the program -----------

start_x
start_site "$site_exe" --synthetic 1:340
start_held_proxy "$work/slow"
make_program "$reader_exe"

book_title='合成长卷1'
chapters="/files/article/html/1/1001"
held_times() { [ "$(grep -cF "held $1" "$work/held.log" 2>/dev/null)" -ge "$2" ]; }
# The chapters the reader asked of the site, in order, as numbers (from the request log; the
# check of the page file asks too, with another User-Agent).
chapters_asked() {
  awk -F'\t' '$3 ~ /Indy Library/ { print $2 }' "$work/site.log" | grep -E "^$chapters/[0-9]+\.html\$" \
    | sed -e "s|^$chapters/||" -e 's|\.html$||' || true
}
# Message boxes carry the program's title, as the main window does; count_titled is the number of
# visible windows that carry it.
count_titled() { xdotool search --onlyvisible --name "^${main_title}\$" 2>/dev/null | wc -l; }
expect_no_box() {
  local windows=$1
  [ "$(count_titled)" = "$windows" ] || fail "a message box is showing ($2)"
}

launch waits "$held_site"

# The book: searched for, opened, its row 301 selected with the keyboard and opened with Right
# (the reader is not showing yet: the selected chapter opens as by a double-click).
search_for "$book_title"
wait_until "the book page after the search" logged '/book/1001.html'
sleep 0.5
xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
wait_until "the catalogue page" logged "$chapters/index.html"
sleep 1
xdotool mousemove --window "$main" "${first_chapter[@]}" click 1
sleep 0.3
xdotool key End
sleep 0.3
# From the last row (chapter 340) up to row 301.
for _ in $(seq 39); do xdotool key Up; done
sleep 0.3
xdotool key Right
wait_until "the reader window" visible "^${book_title}----"
readerwin=$(find_window "^${book_title}----")
wait_until "chapter 301" title_starts "$readerwin" "${book_title}----第301章"
wait_until "the main window to hide" hidden "^${main_title}\$"
sleep 1
[ "$(chapters_asked | tr '\n' ' ')" = "301 " ] || fail "other chapters than 301 were asked for: $(chapters_asked)"
shot chapter-301

# --- 1. three presses of Right, 100 ms apart, each chapter 0.6 s late -------------------------
echo 0.6 >"$work/slow"
xdotool key --delay 100 Right Right Right
wait_until "chapter 304" title_starts "$readerwin" "${book_title}----第304章"
sleep 1.5
shot after-three-presses
expect_no_box 0 "after three presses of Right"
[ "$(chapters_asked | tr '\n' ' ')" = "301 302 303 304 " ] \
  || fail "three presses of Right asked for: $(chapters_asked | tr '\n' ' ')"
title_starts "$readerwin" "${book_title}----第304章" || fail "the caption is not chapter 304's: $(title_of "$readerwin")"
wait_until "yuedu.ini to remember chapter 304" file_has "$program/yuedu.ini" "address1=$held_site$chapters/304.html"
# The page file holds what the site sends for chapter 304, cut at its markers (no Config.ini:
# nothing wraps it).
python3 - "http://127.0.0.1:$site_port$chapters/304.html" "$program/temp/temp.html" <<'PY' \
  || fail "the page file does not hold chapter 304"
import sys, urllib.request
page = urllib.request.urlopen(sys.argv[1]).read().decode("gb18030")
left, right = '<div id="content">', '<center><div id="lastcp">'
start = page.index(left) + len(left)
text = page[start:page.index(right, start)]
sys.exit(0 if open(sys.argv[2], "rb").read() == text.encode("gbk") + b"\r\n" else 1)
PY

# --- 2. Right held down, each chapter 0.3 s late ---------------------------------------------
echo 0.3 >"$work/slow"
xdotool keydown Right
sleep 1.2
xdotool keyup Right
# Every press the key made is a chapter move, one after another: wait until they are done.
previous=
for _ in $(seq 100); do
  now=$(chapters_asked | wc -l)
  [ "$now" = "$previous" ] && break
  previous=$now
  sleep 1
done
shot after-holding-right
expect_no_box 0 "after Right was held down"
asked=$(chapters_asked | tail -n +5)
count=$(echo "$asked" | wc -l)
[ "$count" -ge 3 ] || fail "holding Right down made only $count chapter moves: does the X server repeat keys?"
expected=$(seq 305 $((304 + count)))
[ "$asked" = "$expected" ] || fail "holding Right asked for: $(echo "$asked" | tr '\n' ' ')"
last=$((304 + count))
wait_until "the caption of chapter $last" title_starts "$readerwin" "${book_title}----第${last}章"
echo "waits: holding Right moved $count chapters"
rm "$work/slow"

# --- 3. Esc while a chapter is held --------------------------------------------------------------
# The site goes on holding: what the program does next shows that the GET ended at Esc.
next=$((last + 1))
touch "$work/hold"
xdotool key Right
wait_until "chapter $next to be held" held "$chapters/$next.html"
sleep 0.3
xdotool key Escape
sleep 1
shot after-escape-in-a-chapter
expect_no_box 0 "after Esc in a chapter's wait"
title_starts "$readerwin" "${book_title}----第${last}章" || fail "the reader left chapter $last after Esc"
xdotool key Right
wait_until "the Right after Esc to ask for chapter $next again" held_times "$chapters/$next.html" 2
rm "$work/hold"
wait_until "chapter $next" title_starts "$readerwin" "${book_title}----第${next}章"
expect_no_box 0 "after the chapter that Esc had ended"

# --- 4. Esc while a book's page is held ----------------------------------------------------------
python3 "$here/x11.py" close "$readerwin"
wait_until "the main window" visible "^${main_title}\$"
sleep 0.5
touch "$work/hold"
xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
wait_until "the book page to be held" held '/book/1001.html'
sleep 0.3
xdotool key Escape
sleep 1
shot after-escape-in-a-book
expect_no_box 1 "after Esc in a book page's wait"
# The lists take input again: the book opens anew.
xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
wait_until "the book page to be asked for again" held_times '/book/1001.html' 2
catalogues=$(log_count "$chapters/index.html")
rm "$work/hold"
wait_until "the book to open again" log_count_above "$chapters/index.html" "$catalogues"

# --- 5. Esc while a search is held ----------------------------------------------------------------
sleep 0.5
searches=$(log_count 'searchkey=')
touch "$work/hold"
search_for "$book_title"
wait_until "the search to be held" held '/modules/article/search.php'
sleep 0.3
xdotool key Escape
sleep 1
expect_no_box 1 "after Esc in a search's wait"
rm "$work/hold"
sleep 1.5
shot after-escape-in-a-search
# The held request reaches the site once let go; a fallback would follow it at "//modules/...".
[ "$(log_count '//modules/article/search.php')" = 0 ] || fail "the search asked the site again after Esc"
[ "$(log_count 'searchkey=')" -le $((searches + 1)) ] || fail "the search asked the site again after Esc"
expect_no_box 1 "after the search that Esc had ended"

# --- 6. SIGTERM while a search is held -----------------------------------------------------------
# A logout while the site holds the answer: the program ends at once, with 143 (128 + 15), and not
# when the site answers (the quit signal ends the GET as Esc does).
touch "$work/hold"
search_for "$book_title"
wait_until "the second search to be held" held_times '/modules/article/search.php' 2
sleep 0.3
kill -TERM "$reader_pid"
wait_until "the program to end on SIGTERM while the site holds its answer" ended
status=0
wait "$reader_pid" || status=$?
[ "$status" = 143 ] || fail "SIGTERM during a held search: the program exited with status $status, not 143"
rm "$work/hold"
keep_logs
echo "waits: passed; screenshots in $artifacts"

#!/usr/bin/env bash
# The real reader under a real X server while the site holds its answer (held_proxy.py): the
# window stays alive, and nothing else happens until the answer is in.
#  1. another window mapped over the main window and removed again during the GET: the main
#     window is painted again within the hold (screenshots before and after compared);
#  2. the window manager's ping (_NET_WM_PING) sent during the GET is answered;
#  3. a key typed into the search box and a click on the search button made during a search's
#     GET act after it, in that order (the site's request log);
#  4. the main window closed during a chapter's GET: the program ends only after the command,
#     and the chapter is written and remembered, the settings and favourites untouched.
#
#   tests/e2e/alive.sh READER DEMO_SITE ARTIFACT_FOLDER
#
# Exits 77 (skipped) when Xvfb, xdotool, xmessage, python3, iconv or a Chinese font is missing.
set -euo pipefail

reader_exe=${1:?usage: alive.sh READER DEMO_SITE ARTIFACT_FOLDER}
site_exe=${2:?usage: alive.sh READER DEMO_SITE ARTIFACT_FOLDER}
artifacts=${3:?usage: alive.sh READER DEMO_SITE ARTIFACT_FOLDER}
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
e2e_name=alive
# shellcheck source=session.sh
source "$here/session.sh"
require_tools Xvfb xdotool xmessage python3 iconv

new_artifacts

# --- X server (no backing store: an uncovered window shows nothing until it paints), site ------

start_x
start_site "$site_exe"
start_held_proxy

make_program "$reader_exe"

search_button=(441 171)

search_request='searchkey=%D0%C7%BA%A3%B7%FB%CA%A6&searchtype=articlename'

launch first "$held_site"

# --- 3. a key and a click during a search's GET act after it, in order -----------------------------
touch "$work/hold"
search_for_the_book
wait_until "the search to be held" held '/modules/article/search.php'
# "x" typed into the search box, then a click on the search button (disabled while the search
# runs): only after the search, and only in this order, does the button search for the title
# with the "x".
xdotool type --delay 100 'x'
sleep 0.3
xdotool mousemove --window "$main" "${search_button[@]}" click 1
sleep 1
[ "$(grep -c 'held /modules/article/search.php' "$work/held.log")" = 1 ] \
  || fail "the click searched inside the search's GET"
rm "$work/hold"
wait_until "the search made by the click" grep -qF "${search_request/&/x&}" "$work/site.log"
sleep 0.5
grep -F 'searchkey=' "$work/site.log" | cut -f2 >"$artifacts/searches.txt"
[ "$(grep -c 'searchkey=' "$work/site.log")" = 2 ] || fail "other searches than the two were made"
shot after-key-and-click

# --- 1 and 2. uncovered and pinged during a chapter's GET ------------------------------------------
# The book found again (the search for the title with the "x" found nothing), its chapters listed.
book_pages=$(log_count '/book/1.html')
search_for_the_book
wait_until "the book page after the search" log_count_above '/book/1.html' "$book_pages"
sleep 1
xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
wait_until "the catalogue page" log_count_above 'index.html' 0
sleep 1
touch "$work/hold"
xdotool mousemove --window "$main" "${first_chapter[@]}" click --repeat 2 --delay 80 1
wait_until "the chapter to be held" held '/files/article/html/0/1/1.html'
sleep 0.5
shot held-before-cover
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X main_y=$Y
# Another program's window over the middle of the main window, then gone again.
xmessage -geometry "400x250+$((main_x + 200))+$((main_y + 150))" -title 'another program' \
  'another program' 2>/dev/null &
other_pid=$!
pids+=("$other_pid")
wait_until "the other program's window" visible '^another program$'
sleep 0.5
kill "$other_pid"
wait_until "the other program's window to go" hidden '^another program$'
sleep 1
shot held-after-cover
PYTHONPATH="$here" python3 - "$artifacts/held-before-cover.png" "$artifacts/held-after-cover.png" \
  "$main_x" "$main_y" <<'PY' || fail "the main window was not painted again while the site held its answer"
import sys
from screens import rows
before, after = rows(sys.argv[1]), rows(sys.argv[2])
x, y = int(sys.argv[3]), int(sys.argv[4])
# The area the other window covered (with a margin for its border).
area = lambda shot: [shot[top][(x + 190) * 3:(x + 610) * 3] for top in range(y + 140, y + 410)]
differing = sum(1 for a, b in zip(area(before), area(after)) if a != b)
print(f"alive: pixel rows differing under the removed window: {differing}")
sys.exit(0 if differing == 0 else 1)
PY
python3 "$here/x11.py" ping "$main" 2 || fail "the main window did not answer the window manager's ping"
held '/files/article/html/0/1/1.html' && [ -e "$work/hold" ] || fail "the chapter's GET was not held"

# --- 4. the main window closed during the chapter's GET ------------------------------------------
settings_files() { (cd "$program" && { cat Config.ini shoucang.ini 2>/dev/null || true; } | md5sum); }
settings_before=$(settings_files)
python3 "$here/x11.py" close "$main"
sleep 1
alive || fail "the program ended inside the chapter's GET"
rm "$work/hold"
wait_until "the program to end after the chapter" ended
ended_cleanly
test -f "$program/temp/temp.html" || fail "no page file was written"
file_has "$program/temp/temp.html" '观星台建在城北的山顶上' || fail "the page file lacks the chapter text"
file_has "$program/yuedu.ini" "address1=$held_site/files/article/html/0/1/1.html" \
  || fail "yuedu.ini does not remember the chapter shown as the program closed"
[ "$(settings_files)" = "$settings_before" ] || fail "the settings or favourites changed as the program closed"

keep_logs
gbk "$program/yuedu.ini" >"$artifacts/yuedu.ini.txt"
echo "alive: passed; screenshots in $artifacts"

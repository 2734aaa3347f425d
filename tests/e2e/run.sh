#!/usr/bin/env bash
# The real reader under a real X server without a window manager, driven as a user drives it:
# search for a title with Enter, open the book and a chapter by double-click, press Down and Space
# (the page scrolls; no chapter is asked for), go on at once with the Right arrow key twice (the program gives the windows it shows the focus itself), zoom in,
# turn bold on and close its message box, close the reader, keep the book as a favourite, start
# again, open the favourite, and search with Return on the search button reached by Tab.
# A third run, on a Chinese desktop with Qt's GTK theme, switches to another program while a
# chapter loads and opens the colour dialog; a fourth, under openbox, reads the main window's
# window-manager hints.
# Checked through the demo site's request log, the window titles, the files the reader writes,
# the X server's focus and window properties, and screenshots kept in the artifact folder.
#
#   tests/e2e/run.sh READER DEMO_SITE ARTIFACT_FOLDER
#
# Exits 77 (skipped) when Xvfb, xdotool, xmessage, xprop, openbox, python3, a Chinese font, Qt's
# GTK platform theme or Qt's Chinese translations are missing.
set -euo pipefail

reader_exe=${1:?usage: run.sh READER DEMO_SITE ARTIFACT_FOLDER}
site_exe=${2:?usage: run.sh READER DEMO_SITE ARTIFACT_FOLDER}
artifacts=${3:?usage: run.sh READER DEMO_SITE ARTIFACT_FOLDER}
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
e2e_name=e2e
# shellcheck source=session.sh
source "$here/session.sh"
require_tools Xvfb xdotool xmessage xprop openbox python3 iconv
qt_file() { compgen -G "/usr/lib/*/qt6/$1" >/dev/null || compgen -G "/usr/share/qt6/$1" >/dev/null; }
qt_file plugins/platformthemes/libqgtk3.so || skip "Qt's GTK theme (qt6-gtk-platformtheme) is not installed"
qt_file translations/qtbase_zh_CN.qm || skip "Qt's translations (qt6-translations-l10n) are not installed"

new_artifacts numbered

# --- X server, demo site, program folder -------------------------------------------------------

start_x
start_site "$site_exe"
base="http://127.0.0.1:$site_port"

# The program folder is the executable's folder: a copy of it in a fresh folder.
make_program "$reader_exe"


# In the reader window (616 x 344): "放大页面"; "字体加粗" once the window is 930 wide.
zoom_in=(450 329)
bold_box=(860 327)
font_colour=(719 328)

# --- first run ---------------------------------------------------------------------------------

launch first
shot main-window
test -f "$HOME/Desktop/Tolvane小说阅读器V2.0.desktop" || fail "no desktop entry was made"
test -f "$XDG_DATA_HOME/applications/Tolvane软件工作室/Tolvane小说阅读器V2.0.desktop" \
  || fail "no application menu entry was made"
[ "$(stat -c %a "$XDG_DATA_HOME/applications")" = 700 ] \
  || fail "the applications folder the reader made is not private (mode 700)"

# Search: click into the box (its hint text goes), type the title, press Enter.
search_for_the_book
wait_until "the search request" logged 'searchkey=%D0%C7%BA%A3%B7%FB%CA%A6&searchtype=articlename'
wait_until "the book page after the search's redirect" logged '/book/1.html'
sleep 0.5
shot search-result

# Double-click the book: its page and its catalogue are fetched.
xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
wait_until "the catalogue page" logged 'index.html'
sleep 0.5
shot chapter-list

# Double-click the first chapter: the reader opens under the book and chapter titles, and takes
# the focus from the main window, which hides.
xdotool mousemove --window "$main" "${first_chapter[@]}" click --repeat 2 --delay 80 1
wait_until "the reader window" visible '^星海符师----'
readerwin=$(find_window '^星海符师----')
wait_until "the first chapter's title" title_is "$readerwin" '星海符师----第一章 观星台'
wait_until "the main window to hide" hidden "^${main_title}\$"
test -f "$program/temp/temp.html" || fail "no page file was written"
file_has "$program/temp/temp.html" '观星台建在城北的山顶上' || fail "the page file lacks the chapter text"
shot reader-first-chapter

# The page holds the focus: Space and Down scroll it and walk nothing along the command row, so
# no other chapter is asked for and the first chapter stays.
chapter_requests=$(log_count '.html')
for _ in 1 2 3 4; do
  xdotool key Down
  sleep 0.05
  xdotool key space
  sleep 0.05
done
sleep 0.5
[ "$(log_count '.html')" = "$chapter_requests" ] || fail "Space or Down after a chapter opened asked for a page"
title_is "$readerwin" '星海符师----第一章 观星台' || fail "Space or Down after a chapter opened left the chapter"

# Right arrow twice, at once and without help with the focus: the next chapter, then the one after.
xdotool key Right
wait_until "the second chapter" title_is "$readerwin" '星海符师----第二章 会说话的符纸'
xdotool key Right
wait_until "the third chapter" title_starts "$readerwin" '星海符师----第三章'
file_has "$program/temp/temp.html" '第二天起了大风' || fail "the page file does not hold the third chapter"
sleep 0.5
shot reader-third-chapter

# Zoom in: stored as 1.1 in Config.ini.
xdotool mousemove --window "$readerwin" "${zoom_in[@]}" click 1
wait_until "the zoom setting" file_has "$program/Config.ini" '页面缩减=1.1'
sleep 0.5
shot reader-zoomed

# Bold (widen the reader to reach the check box): its message box, closed as a window manager
# closes a window, leaves the program running with the main window still hidden.
xdotool windowsize "$readerwin" 930 344
sleep 0.5
xdotool mousemove --window "$readerwin" "${bold_box[@]}" click 1
wait_until "the bold message box" visible "^${main_title}\$"
sleep 0.3
shot bold-message
python3 "$here/x11.py" close "$(find_window "^${main_title}\$")"
wait_until "the message box to close" hidden "^${main_title}\$"
wait_until "the bold setting" file_has "$program/Config.ini" '字体加粗=open'
sleep 1
alive || fail "the program ended when a message box was closed"
visible '^星海符师----' || fail "the reader is gone after the message box"
wait_until "the reader to take the focus back" focused "$readerwin"

# Close the reader: the main window comes back, with the focus.
python3 "$here/x11.py" close "$readerwin"
wait_until "the main window to return" visible "^${main_title}\$"
wait_until "the reader to hide" hidden '^星海符师----'
wait_until "the main window to take the focus" focused "$main"
sleep 0.5

# Keep the book: right-click its row, choose "收藏此书" (the eighth item) from the menu.
xdotool mousemove --window "$main" "${first_book[@]}" click 3
sleep 0.5
shot popup-menu
for _ in 1 2 3 4 5 6 7 8; do xdotool key Down; sleep 0.05; done
xdotool key Return
wait_until "the favourite to be stored" test -f "$program/shoucang.ini"
file_has "$program/shoucang.ini" '[收藏]' || fail "shoucang.ini has no favourites section"
file_has "$program/shoucang.ini" "1=$base//book/1.html|星海符师|" || fail "the favourite is not stored as key 1"
sleep 0.3
shot favourite-added
quit

# --- second run: the favourite is listed and opens ------------------------------------------

favourites_before=$(gbk "$program/shoucang.ini")
book_requests=$(log_count '/book/1.html')
launch second
sleep 0.5
shot restarted-with-favourite
xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
wait_until "the favourite's book page" log_count_above '/book/1.html' "$book_requests"
sleep 0.5
shot favourite-opened

# --- reading position: the book reopened after the restart shows where the first run stopped ---
# yuedu.ini remembers the third chapter for the book (its ";" escaped), and the chapter list just
# loaded marks that row in bold without selecting it: against the list of the first run, only the
# third row's pixels differ.
book_folder="$base/files/article/html/0/1/"
file_has "$program/yuedu.ini" '[阅读记录]' || fail "yuedu.ini has no reading positions section"
file_has "$program/yuedu.ini" "book1=$book_folder" || fail "the book is not the most recent in yuedu.ini"
file_has "$program/yuedu.ini" "address1=${book_folder}3.html" || fail "yuedu.ini does not hold the third chapter"
file_has "$program/yuedu.ini" 'title1=第三章 风&amp%003B雨' || fail "yuedu.ini does not hold the third chapter's title"
gbk "$program/yuedu.ini" >"$artifacts/yuedu.ini.txt"
sleep 0.5
shot reading-position-marked
eval "$(xdotool getwindowgeometry --shell "$main")"
PYTHONPATH="$here" python3 - "$artifacts"/*-chapter-list.png "$artifacts"/*-reading-position-marked.png \
  "$((X + first_chapter[0]))" "$((Y + first_chapter[1]))" <<'PY' || fail "the remembered chapter is not marked"
import sys
from screens import rows
before, after = rows(sys.argv[1]), rows(sys.argv[2])
x, y = int(sys.argv[3]), int(sys.argv[4])
cells = lambda shot, top: shot[top][(x - 95) * 3:(x + 55) * 3]  # the title column, one pixel row
# The list's grid lines (0xd8d8d8 across the column) end each row.
grey = b"\xd8\xd8\xd8" * 150
lines = [top for top in range(y - 20, y + 80) if cells(before, top) == grey]
if len(lines) < 3:
    sys.exit(f"e2e: no grid lines found below {y}: {lines}")
third = range(lines[1] + 1, lines[2])
changed = [top for top in range(y - 20, y + 200) if cells(before, top) != cells(after, top)]
print(f"e2e: rows end at {lines[:3]}, pixel rows changed: {changed}")
sys.exit(0 if changed and all(top in third for top in changed) else 1)
PY

file_has "$program/Config.ini" '页面缩减=1.1' || fail "the zoom setting was lost"
[ "$(gbk "$program/shoucang.ini")" = "$favourites_before" ] || fail "the favourites changed on restart"

# Tab from the search box to the search button and press Return on it: the search runs.
xdotool mousemove --window "$main" "${search_box[@]}" click 1
sleep 0.3
xdotool type --delay 100 'abc'
xdotool key Tab
sleep 0.3
xdotool key Return
wait_until "the search from the button" logged 'searchkey=abc&searchtype=articlename'
quit

# --- third run: another program holds the focus while a chapter loads; a GTK desktop ---------
# The site answers through held_proxy.py, which holds the chapter until the user has switched to
# another program. The chapter then shows without taking the focus back: the reader lies under
# its focus-lost cover until the user returns to it. Qt's GTK platform theme is on, as on many
# GNOME desktops; the colour dialog is still the program's own, so picking a colour keeps the
# program the active one (no cover, the arrow keys stay on).

start_held_proxy
# A Chinese desktop with a GTK theme.
reader_env=(env -u LC_ALL LANG=zh_CN.UTF-8 QT_QPA_PLATFORMTHEME=gtk3)
launch third "$held_site"
reader_env=()
# A blank spot of the page, white unless the focus-lost cover lies over it.
covered() { [ "$(python3 "$here/x11.py" pixel "$readerwin" 40 250)" != ffffff ]; }
uncovered() { ! covered; }

searches=$(log_count 'searchtype=articlename')
search_for_the_book
wait_until "the search through the proxy" log_count_above 'searchtype=articlename' "$searches"
sleep 1
catalogues=$(log_count 'index.html')
xdotool mousemove --window "$main" "${first_book[@]}" click --repeat 2 --delay 80 1
wait_until "the catalogue page through the proxy" log_count_above 'index.html' "$catalogues"
sleep 0.5

touch "$work/hold"
xdotool mousemove --window "$main" "${first_chapter[@]}" click --repeat 2 --delay 80 1
wait_until "the chapter request to be held" held '/files/article/html/0/1/1.html'
# The user switches to another program (no window manager: the test moves the focus itself).
xmessage -geometry 360x80+900+40 -title 'another program' 'another program' 2>/dev/null &
pids+=($!)
wait_until "the other program's window" visible '^another program$'
other=$(find_window '^another program$')
xdotool windowfocus "$other"
wait_until "the other program to take the focus" focused "$other"
rm "$work/hold"
wait_until "the reader window" visible '^星海符师----'
readerwin=$(find_window '^星海符师----')
wait_until "the first chapter's title" title_is "$readerwin" '星海符师----第一章 观星台'
wait_until "the main window to hide" hidden "^${main_title}\$"
sleep 1
shot reader-shown-behind-another-program
focused "$other" || fail "the reader took the focus from the program the user switched to"
covered || fail "the reader shows no focus-lost cover while another program has the focus"
# The user comes back to the reader: the cover goes and the arrow keys work again.
xdotool windowfocus "$readerwin"
wait_until "the reader to take the focus" focused "$readerwin"
wait_until "the cover to go" uncovered
xdotool key Right
wait_until "the second chapter by the arrow key" title_is "$readerwin" '星海符师----第二章 会说话的符纸'

# The colour dialog (字体颜色, reached in the widened reader) is the program's own, in the user's
# language: the program stays the active one while it is open, so the reader shows no cover, and
# when Escape closes it the reader has the focus and the arrow keys again.
xdotool windowsize "$readerwin" 930 344
sleep 0.5
xdotool mousemove --window "$readerwin" "${font_colour[@]}" click 1
wait_until "the colour dialog, titled in Chinese" visible '^选择颜色$'
sleep 1
shot colour-dialog
uncovered || fail "the reader shows the focus-lost cover while its colour dialog is open"
xdotool key Escape
wait_until "the colour dialog to close" hidden '^选择颜色$'
wait_until "the reader to take the focus back" focused "$readerwin"
uncovered || fail "the reader shows the focus-lost cover after its colour dialog closed"
xdotool key Right
wait_until "the third chapter by the arrow key" title_starts "$readerwin" '星海符师----第三章'
quit

# --- fourth run: under a window manager, the main window offers move, minimise and close only ---
# Its Motif hints ask for those functions alone (no resize, so no maximise), and openbox, which
# reads them, allows no maximising or resizing of the window.

start_openbox
launch fourth
sleep 0.5
shot under-a-window-manager
# _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status. Functions 0x2c are move
# (0x4), minimise (0x8) and close (0x20).
motif=$(xprop -id "$main" _MOTIF_WM_HINTS)
allowed=$(xprop -id "$main" _NET_WM_ALLOWED_ACTIONS)
echo "e2e: $motif"
echo "e2e: $allowed"
case "$motif" in
  *" = 0x3, 0x2c, "*) ;;
  *) fail "the main window asks for other functions than move, minimise and close: $motif" ;;
esac
case "$allowed" in
  *_NET_WM_ACTION_MAXIMIZE*|*_NET_WM_ACTION_RESIZE*)
    fail "the window manager offers to maximise or resize the main window: $allowed" ;;
esac
case "$allowed" in
  *_NET_WM_ACTION_MINIMIZE*_NET_WM_ACTION_CLOSE*|*_NET_WM_ACTION_CLOSE*_NET_WM_ACTION_MINIMIZE*) ;;
  *) fail "the window manager does not offer to minimise and close the main window: $allowed" ;;
esac
quit

keep_logs
gbk "$program/shoucang.ini" >"$artifacts/shoucang.ini.txt"
gbk "$program/Config.ini" >"$artifacts/Config.ini.txt"
echo "e2e: passed; screenshots in $artifacts"

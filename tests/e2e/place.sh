#!/usr/bin/env bash
# The place inside a chapter, under a real X server and openbox: open a long chapter, PageDown
# three times, close the reader, end the program, start it again, open the marked chapter: the
# page shows the same first line as when the reader was closed (its pixels compared), not the top.
# Then night mode, full screen and Esc with real keys.
#
#   tests/e2e/place.sh READER DEMO_SITE ARTIFACT_FOLDER
#
# Exits 77 (skipped) when Xvfb, xdotool, openbox, python3, iconv or a Chinese font is missing.
set -euo pipefail

reader_exe=${1:?usage: place.sh READER DEMO_SITE ARTIFACT_FOLDER}
site_exe=${2:?usage: place.sh READER DEMO_SITE ARTIFACT_FOLDER}
artifacts=${3:?usage: place.sh READER DEMO_SITE ARTIFACT_FOLDER}
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
e2e_name=e2e_place
# shellcheck source=session.sh
source "$here/session.sh"
require_tools Xvfb xdotool xprop openbox python3 iconv

new_artifacts numbered

start_x
start_openbox
# One generated book of three chapters of some 60 KB each: many screens to a chapter.
start_site "$site_exe" --synthetic 1:3 --chapter-size 60000
base="http://127.0.0.1:$site_port"
make_program "$reader_exe"

# Opens the generated book's first chapter from a search, as a user does; the reader's window id
# in readerwin.
open_the_chapter() {
  open_first_chapter '合成长卷1' '/book/1001.html'
  wait_until "the reader to take the focus" focused "$readerwin"
  sleep 1
}
# page_crop SHOT: the reader's page area in the screenshot (its scroll bar left out), to a file
# of its own for same_lines.
page_crop() {
  eval "$(xdotool getwindowgeometry --shell "$readerwin")"
  echo "$1 $X $Y $((WIDTH - 24)) $((HEIGHT - 30))"
}
# same_lines BEFORE AFTER: the page AFTER shows at its top the lines BEFORE shows, moved up by
# less than two lines (BEFORE may start with the rest of a line above or a blank line).
same_lines() {
  PYTHONPATH="$here" python3 - $1 $2 <<'PY'
import sys
from screens import rows
def crop(path, x, y, w, h):
    x, y, w, h = int(x), int(y), int(w), int(h)
    return [r[x * 3:(x + w) * 3] for r in rows(path)[y:y + h]]
before, after = crop(*sys.argv[1:6]), crop(*sys.argv[6:11])
height = len(after)
for moved in range(0, 80):
    if all(before[moved + k] == after[k] for k in range(height - 80)):
        print(f"moved up by {moved} pixels")
        sys.exit(0)
sys.exit(1)
PY
}
latest() { ls "$artifacts"/*-"$1".png | tail -n1; }

# --- first run: read three screens into the first chapter, then close ---------------------------

launch first
open_the_chapter
shot chapter-top
top=$(page_crop "$(latest chapter-top)")
for _ in 1 2 3; do
  xdotool key Next
  sleep 0.2
done
sleep 1
shot three-screens-down
read_place=$(page_crop "$(latest three-screens-down)")
! same_lines "$top" "$read_place" || fail "PageDown did not scroll the chapter"
python3 "$here/x11.py" close "$readerwin"
wait_until "the main window to return" visible "^${main_title}\$"
quit
wait_until "the place in yuedu.ini" file_has "$program/yuedu.ini" 'place1='
gbk "$program/yuedu.ini" >"$artifacts/yuedu.ini.txt"

# --- second run: the marked chapter opens at that place ----------------------------------------

launch second
open_the_chapter
shot reopened
same_lines "$read_place" "$(page_crop "$(latest reopened)")" \
  || fail "the reopened chapter does not show the lines shown when the reader was closed"
# And not by chance: the chapter's top is not what it shows.
! same_lines "$top" "$(page_crop "$(latest reopened)")" || fail "the reopened chapter shows its top"

# Real keys for the reader's own commands: Ctrl+D darkens the page at once (and is remembered),
# F11 fills the screen and Esc leaves full screen before it closes the reader.
xdotool key ctrl+d
wait_until "night mode in Config.ini" file_has "$program/Config.ini" '夜间模式=open'
sleep 0.5
shot night
dark=$(python3 "$here/x11.py" pixel "$readerwin" 300 150)
[ "$dark" = 161618 ] || fail "the page at night is $dark, not near black"
xdotool key F11
sleep 1
shot full-screen
eval "$(xdotool getwindowgeometry --shell "$readerwin")"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 1024 ] || fail "F11 gave a window of ${WIDTH}x$HEIGHT"
xdotool key Escape
sleep 1
visible '^合成长卷1----' || fail "Esc in full screen closed the reader"
eval "$(xdotool getwindowgeometry --shell "$readerwin")"
[ "$WIDTH" != 1280 ] || fail "Esc did not leave full screen"
xdotool key ctrl+d
wait_until "night mode off in Config.ini" file_has "$program/Config.ini" '夜间模式=close'
xdotool key Escape
wait_until "the main window to return after Esc" visible "^${main_title}\$"
quit

keep_logs
echo "$e2e_name: passed; screenshots in $artifacts"

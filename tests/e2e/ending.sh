#!/usr/bin/env bash
# The real reader under a real X server, ended other than by closing its windows: the chapter
# shown last is in yuedu.ini all the same. Each run opens 石中火 (four chapters), its first chapter,
# and moves on three times with the Right key; 50 ms after the fourth chapter's title shows (the
# record still waits for its pause of 250 ms), the run ends the program:
#
#   SIGTERM   a logout or a shutdown           status 143 (128 + 15)
#   SIGINT    Ctrl+C in its terminal           status 130
#   SIGHUP    its terminal gone                status 129
#   X loss    the X server killed under it     Qt ends the program with exit()
#
# yuedu.ini then holds the fourth chapter as the book's most recent. A program started with
# SIGHUP ignored (nohup) keeps it ignored. ENDING_SIGNALS (default "TERM INT HUP") picks the
# signal runs.
#
#   tests/e2e/ending.sh READER DEMO_SITE ARTIFACT_FOLDER
#
# Exits 77 (skipped) when Xvfb, xdotool, python3, iconv or a Chinese font is missing.
set -euo pipefail

reader_exe=${1:?usage: ending.sh READER DEMO_SITE ARTIFACT_FOLDER}
site_exe=${2:?usage: ending.sh READER DEMO_SITE ARTIFACT_FOLDER}
artifacts=${3:?usage: ending.sh READER DEMO_SITE ARTIFACT_FOLDER}
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
e2e_name=ending
# shellcheck source=session.sh
source "$here/session.sh"
require_tools Xvfb xdotool python3 iconv env

new_artifacts

start_x
start_site "$site_exe"
base="http://127.0.0.1:$site_port"
make_program "$reader_exe"

# Waits for the title with a poll every 10 ms, so that the time after it shows is known closely.
wait_for_title() {
  for _ in $(seq 2000); do
    if title_is "$1" "$2"; then return 0; fi
    sleep 0.01
  done
  fail "timed out waiting for the title $2"
}

# The program with the three signals at their defaults: a shell starts a background command
# with SIGINT ignored, and a program keeps a signal ignored that it was started with.
signals_at_default=(env --default-signal=TERM,INT,HUP)
reader_env=("${signals_at_default[@]}")

book='石中火'
chapters=('第一章 燧石' '第二章 熄不灭的火' '第三章 传火' '第四章 后来')

# open_and_move NAME: the book found, its first chapter opened, three moves with Right; returns
# 50 ms after the last chapter's title shows.
open_and_move() {
  rm -f "$program/yuedu.ini"
  launch "$1"
  open_first_chapter "$book" '/book/12.html'
  wait_for_title "$readerwin" "${book}----${chapters[0]}"
  local i
  for i in 1 2 3; do
    xdotool key Right
    wait_for_title "$readerwin" "${book}----${chapters[$i]}"
  done
  sleep 0.05
}

# remembers_last NAME: yuedu.ini holds the fourth chapter as the most recent book's.
remembers_last() {
  test -f "$program/yuedu.ini" || fail "$1: no yuedu.ini was written"
  gbk "$program/yuedu.ini" >"$artifacts/yuedu-$1.ini.txt"
  file_has "$program/yuedu.ini" "title1=${chapters[3]}" \
    || fail "$1: yuedu.ini does not hold the chapter shown last ($(grep -a title1 "$program/yuedu.ini" | gbk /dev/stdin || true))"
  echo "ending: $1: yuedu.ini holds ${chapters[3]}"
}

ended_with() {
  local status=0
  for _ in $(seq 100); do
    alive || break
    sleep 0.2
  done
  alive && fail "$1: the program did not end"
  wait "$reader_pid" || status=$?
  [ "$status" = "$2" ] || fail "$1: the program exited with status $status, not $2"
}

for signal in ${ENDING_SIGNALS-TERM INT HUP}; do
  open_and_move "$signal"
  kill "-$signal" "$reader_pid"
  case $signal in TERM) expected=143 ;; INT) expected=130 ;; HUP) expected=129 ;; esac
  ended_with "SIG$signal" "$expected"
  remembers_last "SIG$signal"
done

# Started with SIGHUP ignored (nohup), the program keeps it so; SIGTERM still ends it.
reader_env=(env --default-signal=TERM --ignore-signal=HUP)
launch nohup
reader_env=("${signals_at_default[@]}")
kill -HUP "$reader_pid"
sleep 1
alive || fail "the program started with SIGHUP ignored ended on SIGHUP"
kill -TERM "$reader_pid"
ended_with "SIGTERM after an ignored SIGHUP" 143
echo "ending: an ignored SIGHUP stays ignored"

# The X connection lost: the X server killed under the program.
open_and_move x-loss
kill -KILL "${pids[0]}" # the X server, started first: gone at once
status=0
for _ in $(seq 100); do
  alive || break
  sleep 0.2
done
alive && fail "the program did not end when its X server went"
wait "$reader_pid" || status=$?
[ "$status" -lt 128 ] || fail "the program crashed when its X server went (status $status)"
remembers_last x-loss

keep_logs
echo "ending: passed"

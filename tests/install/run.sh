#!/usr/bin/env bash
# The reader installed as a desktop program: `cmake --install` into a temporary prefix, the
# freedesktop validators on the installed desktop entry and metainfo, the installed reader run
# (offscreen) from the prefix made read-only in a home without an applications folder, a copy of
# it in a folder of its own, and the Debian package built with cpack.
#
#   tests/install/run.sh BUILD_FOLDER CMAKE CPACK
#
# Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_FOLDER CMAKE CPACK}" && pwd)
cmake=${2:?usage: run.sh BUILD_FOLDER CMAKE CPACK}
cpack=${3:?usage: run.sh BUILD_FOLDER CMAKE CPACK}
export LC_ALL=C.UTF-8

skip() { echo "install: skipped: $*"; exit 77; }
for tool in desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps od; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-install-XXXXXX")
reader_pid=
cleanup() {
  if [ -n "$reader_pid" ]; then
    kill "$reader_pid" 2>/dev/null || true
    wait "$reader_pid" 2>/dev/null || true
  fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "install: FAIL: $*" >&2
  cat "$work"/*.log >&2 2>/dev/null || true
  exit 1
}

id=io.github.tolvane.Reader
entry_name='Tolvane小说阅读器V2.0.desktop'
menu_folder_name='Tolvane软件工作室'
data_folder_name='Tolvane小说阅读器Ver2.0' # the application's name

# --- the install ------------------------------------------------------------------------------

prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed"

icon_sizes=(16 22 24 32 48 64 128 256)
installed=(bin/tolvane-reader bin/tolvane-demo-site "share/applications/$id.desktop"
           "share/metainfo/$id.metainfo.xml" "share/icons/hicolor/scalable/apps/$id.svg")
for size in "${icon_sizes[@]}"; do
  installed+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${installed[@]}"; do
  test -f "$prefix/$file" || fail "not installed: $file"
done
test -x "$prefix/bin/tolvane-reader" && test -x "$prefix/bin/tolvane-demo-site" \
  || fail "the programs are not executable"

# A PNG's width and height, from its header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" \
    | awk '{ printf "%dx%d", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}
for size in "${icon_sizes[@]}"; do
  got=$(png_size "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done

grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG drawing"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.out" 2>&1 \
  || { cat "$work/appstream.out" >&2; fail "appstreamcli validate"; }
"$prefix/bin/tolvane-reader" --help | grep -q -- '--site URL' || fail "the installed reader does not start"
"$prefix/bin/tolvane-demo-site" --help >/dev/null 2>&1 || true

# --- the installed reader ---------------------------------------------------------------------

# Tests run as root here, and root writes anywhere: the reader runs without the capabilities that
# override permissions, so a read-only folder is read-only to it too.
unprivileged=()
permissions_hold=1
if [ "$(id -u)" = 0 ]; then
  if setpriv --inh-caps=-all --bounding-set=-all -- true 2>/dev/null; then
    unprivileged=(setpriv --inh-caps=-all --bounding-set=-all --)
  else
    permissions_hold=0
    echo "install: note: cannot drop root's capabilities; read-only folders are not read-only to the reader"
  fi
fi

# run_reader HOME PROGRAM LOG: starts the program offscreen in a fresh session of HOME, waits until
# the main window's showing has written the application menu entry (its last write), then ends it.
run_reader() {
  local home=$1 program=$2 log=$3
  local entry="$home/.local/share/applications/$menu_folder_name/$entry_name"
  mkdir -p "$home/Desktop" "$home/runtime"
  chmod 700 "$home/runtime"
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_DIRS -u TOLVANE_SITE \
    HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
    "${unprivileged[@]}" "$program" --site http://127.0.0.1:9 >"$work/$log.log" 2>&1 &
  reader_pid=$!
  for _ in $(seq 150); do
    [ -x "$entry" ] && break
    kill -0 "$reader_pid" 2>/dev/null || fail "the reader ended early ($log)"
    sleep 0.2
  done
  [ -x "$entry" ] || fail "no application menu entry after 30 s ($log)"
  kill "$reader_pid" 2>/dev/null || true
  wait "$reader_pid" 2>/dev/null || true
  reader_pid=
}

# entry_has FILE LINE: the desktop entry holds that line.
entry_has() { grep -qxF -- "$2" "$1" || fail "$1 lacks: $2 (it holds: $(cat "$1"))"; }
mode_of() { stat -c %a "$1"; }

tree_of() { find "$1" -printf '%p %s %T@ %m\n' | sort; }

chmod -R a-w "$prefix"
prefix_before=$(tree_of "$prefix")

# First run, in a home without an applications folder.
home="$work/home"
data="$home/.local/share/$data_folder_name"
run_reader "$home" "$prefix/bin/tolvane-reader" installed-first
desktop_entry="$home/Desktop/$entry_name"
menu_entry="$home/.local/share/applications/$menu_folder_name/$entry_name"
test -d "$data" || fail "the data folder was not made"
for folder in "$home/.local" "$home/.local/share" "$home/.local/share/applications" "$data"; do
  [ "$(mode_of "$folder")" = 700 ] || fail "$folder has mode $(mode_of "$folder"), not 700"
done
for entry in "$desktop_entry" "$menu_entry"; do
  test -f "$entry" || fail "missing: $entry"
  entry_has "$entry" "Exec=\"$prefix/bin/tolvane-reader\""
  entry_has "$entry" "TryExec=$prefix/bin/tolvane-reader"
  desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
  entry_has "$entry" "Path=$data/"
  entry_has "$entry" "Icon=$id"
done
grep -qx 'NoDisplay=true' "$desktop_entry" && fail "the desktop entry is hidden"
entry_has "$menu_entry" 'NoDisplay=true' # the installed entry is the one the menu lists
test -e "$home/.local/share/icons" && fail "an installed copy placed an icon of its own"

# Second run, the menu entry gone: both entries again, into the same data folder.
rm "$menu_entry" "$desktop_entry"
run_reader "$home" "$prefix/bin/tolvane-reader" installed-second
entry_has "$desktop_entry" "Path=$data/"
entry_has "$menu_entry" "Path=$data/"
entry_has "$menu_entry" 'NoDisplay=true'
[ "$(tree_of "$prefix")" = "$prefix_before" ] || fail "the reader changed the installed prefix"

# A copy in a folder of its own keeps its files beside it and is listed in the menu.
portable="$work/portable"
mkdir -p "$portable"
cp "$prefix/bin/tolvane-reader" "$portable/"
home="$work/home-portable"
run_reader "$home" "$portable/tolvane-reader" portable
for entry in "$home/Desktop/$entry_name" "$home/.local/share/applications/$menu_folder_name/$entry_name"; do
  entry_has "$entry" "Exec=\"$portable/tolvane-reader\""
  entry_has "$entry" "TryExec=$portable/tolvane-reader"
  entry_has "$entry" "Path=$portable/"
  entry_has "$entry" "Icon=$home/.local/share/icons/hicolor/256x256/apps/tolvane-reader.png"
  grep -qx 'NoDisplay=true' "$entry" && fail "$entry is hidden"
done
test -e "$home/.local/share/$data_folder_name" && fail "a portable copy made a data folder"

# The same copy in a folder the user cannot write to keeps them in the data folder.
if [ "$permissions_hold" = 1 ]; then
  chmod a-w "$portable"
  home="$work/home-portable-read-only"
  run_reader "$home" "$portable/tolvane-reader" portable-read-only
  entry_has "$home/Desktop/$entry_name" "Path=$home/.local/share/$data_folder_name/"
  test -d "$home/.local/share/$data_folder_name" || fail "the data folder was not made"
fi

# --- the Debian package -----------------------------------------------------------------------

(cd "$work" && "$cpack" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) \
  || fail "cpack -G DEB failed"
debs=("$work"/package/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
dpkg-deb --contents "${debs[0]}" >"$work/contents.txt"
for file in "${installed[@]}"; do
  grep -q " \./usr/$file\$" "$work/contents.txt" || fail "the package lacks /usr/$file"
done
depends=$(dpkg-deb --field "${debs[0]}" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libpcre2-16-0; do
  grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb --field "${debs[0]}" Package)" = tolvane-reader ] || fail "the package's name"
echo "install: passed; $(basename "${debs[0]}") depends on: $depends"

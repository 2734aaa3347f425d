#!/usr/bin/env bash
# The translations in translations/ hold every translatable text of src/ as it stands: lupdate run
# over a copy of each changes nothing. When it fails, gather the texts and translate the new ones:
#
#   cmake --build build --target update_translations
#
#   tests/translations_current.sh LUPDATE SOURCE_FOLDER
set -euo pipefail
lupdate=${1:?usage: translations_current.sh LUPDATE SOURCE_FOLDER}
source=$(cd "${2:?usage: translations_current.sh LUPDATE SOURCE_FOLDER}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-translations-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for ts in "$source"/translations/*.ts; do
  copy="$work/$(basename "$ts")"
  cp "$ts" "$copy"
  (cd "$source" && "$lupdate" src -ts "$copy" -locations none -no-obsolete >"$work/lupdate.log" 2>&1) \
    || { cat "$work/lupdate.log" >&2; exit 1; }
  if ! cmp -s "$ts" "$copy"; then
    echo "translations_current: $(basename "$ts") is not up to date with src/ (lupdate would change):" >&2
    diff -u "$ts" "$copy" >&2 || true
    status=1
  fi
done
exit $status

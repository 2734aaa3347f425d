#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, the unit and widget tests a second time
# under de_DE.UTF-8. --sanitize builds and runs the suite
# under AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")"

sanitize=OFF
build=build
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=ON; build=build-sanitize ;;
    *) echo "usage: ./test.sh [--sanitize]" >&2; exit 2 ;;
  esac
done

scripts/install-deps
cmake -S . -B "$build" -G Ninja -DSANITIZE="$sanitize" >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
if [ "$sanitize" = ON ]; then
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
ctest --test-dir "$build" --output-on-failure -j2
if [ "$sanitize" = OFF ]; then
  # The unit and widget tests once more where decimals are written with a comma (the whole
  # program under X and the install check need not run twice).
  LC_ALL=de_DE.UTF-8 ctest --test-dir "$build" --output-on-failure -j2 -E '^(e2e|install)$'
fi

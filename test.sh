#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, the unit and widget tests a second time
# under de_DE.UTF-8. --sanitize builds and runs the suite
# under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in build-sanitize/. Both
# builds treat compiler warnings as errors.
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
cmake -S . -B "$build" -G Ninja -DSANITIZE="$sanitize" -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
if [ "$sanitize" = ON ]; then
  # A leak fails the test that made it; tests/lsan.supp names the few one-time allocations of
  # the libraries underneath, each with its reason.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
ctest --test-dir "$build" --output-on-failure -j2
if [ "$sanitize" = OFF ]; then
  # The unit and widget tests once more where decimals are written with a comma (the whole
  # program under X and the install check need not run twice).
  LC_ALL=de_DE.UTF-8 ctest --test-dir "$build" --output-on-failure -j2 -LE '^(e2e|install)$'
fi

#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET...]: builds the fuzz targets with clang in build-fuzz/ and runs each
# target (all when none is named) for SECONDS with libFuzzer, FUZZ_JOBS (default 2) at a time at
# low priority. Each target's corpus starts from fuzz/seeds/<target>/ and grows in
# fuzz/corpus-run/<target>/; its log is fuzz/corpus-run/<target>.log and anything it finds lands in
# fuzz/corpus-run/<target>-findings/. Exits non-zero when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
all=(form_encode jiequ scan_search scan_category scan_ranking scan_chapter gbk_decode ini_file favourites page_clean)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi
jobs=${FUZZ_JOBS:-2}
build=build-fuzz

TOLVANE_FUZZ_DEPS=1 scripts/install-deps
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTOLVANE_BUILD_FUZZ=ON \
  -DTOLVANE_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p fuzz/corpus-run

run_one() {
  local t=$1 corpus=fuzz/corpus-run/$1 findings=fuzz/corpus-run/$1-findings
  mkdir -p "$corpus" "$findings"
  if [ -d "fuzz/seeds/$t" ]; then cp -n "fuzz/seeds/$t"/* "$corpus"/ 2>/dev/null || true; fi
  nice -n 10 "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
    >"fuzz/corpus-run/$t.log" 2>&1
}

declare -A status
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  echo "fuzzing $t for ${seconds}s"
  ( run_one "$t" ) &
  running=$((running + 1))
done
wait || true

failed=0
printf '%-15s %12s %10s  %s\n' target executions seconds result
for t in "${targets[@]}"; do
  log=fuzz/corpus-run/$t.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  time=$(grep -o 'runs in [0-9]* second' "$log" | grep -o '[0-9][0-9]*' | tail -1 || true)
  if ls "fuzz/corpus-run/$t-findings"/* >/dev/null 2>&1 || grep -q -E 'ERROR: |FINDING|UNEXPECTED' "$log"; then
    result="FOUND SOMETHING (see $log)"
    failed=1
  else
    result=ok
  fi
  printf '%-15s %12s %10s  %s\n' "$t" "${runs:-?}" "${time:-$seconds}" "$result"
done
exit "$failed"

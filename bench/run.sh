#!/usr/bin/env bash
# Builds the benchmarks in Release, starts the demo site in synthetic mode on free ports, runs
# every benchmark and prints one table: case, our median, the reference's median, ratio, target.
# The start-up rows run on an X server of their own (Xvfb; offscreen without it).
#
#   bench/run.sh [REPETITIONS]      (default 7; BUILD_DIR overrides the build folder)
#   taskset -c 2,3 bench/run.sh 5   (on two cores, as on the two-core machines it is meant for)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
REPETITIONS=${1:-7}
JOBS=${JOBS:-2}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_BENCH=ON \
      -DTOLVANE_BUILD_TESTS=OFF $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >/dev/null
cmake --build "$BUILD" --target bench_library bench_decoding bench_forms bench_startup bench_pages bench_reading \
      bench_stored_books bench_export bench_autoscroll tolvane-demo-site -j"$JOBS" >/dev/null

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-bench-XXXXXX")
PROCESSES=()
cleanup() {
    for pid in "${PROCESSES[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

# start_site NAME ARGS...: a demo site on a free port; its base address goes into SITE_BASE.
# (Not run in a subshell, so that the exit trap knows the process.)
start_site() {
    local name=$1
    shift
    local fifo="$WORK/$name.port"
    mkfifo "$fifo"
    "$BUILD/demo-site/tolvane-demo-site" --port 0 "$@" >"$fifo" 2>"$WORK/$name.log" &
    PROCESSES+=($!)
    local port
    read -r port <"$fifo"
    SITE_BASE="http://127.0.0.1:$port"
}

# Books of 20,000 chapters of 200 KB and listing and search pages of 2,000 rows; books of 2,000
# chapters of 10 KB for the scaling case and the short chapter, and of 200,000 chapters for the
# scaling case.
start_site large --synthetic 20000:20000 --page-size 2000 --chapter-size 200000
export TOLVANE_BENCH_SITE_LARGE=$SITE_BASE
start_site small --synthetic 2:2000 --chapter-size 10000
export TOLVANE_BENCH_SITE_SMALL=$SITE_BASE
start_site huge --synthetic 2:200000
export TOLVANE_BENCH_SITE_HUGE=$SITE_BASE
# Books of 5,000 chapters of 20 KB for the library's download.
start_site download --synthetic 2:5000 --chapter-size 20000
export TOLVANE_BENCH_SITE_DOWNLOAD=$SITE_BASE
export QT_QPA_PLATFORM=offscreen

run() {
    local name=$1
    shift
    echo "running $name..." >&2
    "$BUILD/bench/$name" --benchmark_repetitions="$REPETITIONS" --benchmark_enable_random_interleaving=true \
        --benchmark_out="$WORK/$name.json" --benchmark_out_format=json "$@" >"$WORK/$name.txt"
}
run bench_library --benchmark_min_time=0.5
run bench_decoding --benchmark_min_time=0.5
run bench_forms --benchmark_min_time=0.3
# Start-up: the reader and an empty window, mapped on the same X server.
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    PROCESSES+=($!)
    for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    DISPLAY=":$(head -n1 "$WORK/display")" run bench_startup
else
    echo "Xvfb is not installed: start-up runs offscreen" >&2
    run bench_startup
fi
run bench_reading --benchmark_min_time=0.3
run bench_stored_books --benchmark_min_time=0.3
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end, run on $(nproc) of $(nproc --all) processors"

python3 "$ROOT/bench/table.py" "$WORK"/bench_library.json "$WORK"/bench_decoding.json "$WORK"/bench_forms.json \
    "$WORK"/bench_startup.json "$WORK"/bench_reading.json "$WORK"/bench_stored_books.json

# Crafted chapter pages, each in a process of its own so that its peak resident memory is its own.
echo
echo "crafted pages through the chapter path:"
"$BUILD/bench/bench_pages" --list 2>/dev/null | head -2
while IFS= read -r name; do
    "$BUILD/bench/bench_pages" "$name" 2>/dev/null | tail -n +3
done < <("$BUILD/bench/bench_pages" --names 2>/dev/null)

# A stored book written out as a file: time and the peak memory the export adds.
echo
echo "a stored book exported:"
"$BUILD/bench/bench_export" "$REPETITIONS"

# Auto-scroll's frames under Xvfb.
echo
echo "auto-scroll's frames under Xvfb:"
"$ROOT/bench/autoscroll.sh" "$BUILD/bench/bench_autoscroll" 5 || true

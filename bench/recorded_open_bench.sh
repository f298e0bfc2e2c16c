#!/usr/bin/env bash
# Opening a year of recorded data in the desktop program's Recorded Data
# window: generates a year at one measurement a minute (525 600 measurements,
# bench/gen_qrv), then runs bench_ui_recorded_open on the offscreen platform:
# time to the file read and to the first chart painted, the longest stall of
# the window's thread meanwhile, a pan step, a whole-year redraw, a change of
# cell, and the peak memory. Nothing is left behind.
#
#   bench/recorded_open_bench.sh [BUILD_DIR] [RUNS]     (default: build 3)
set -euo pipefail

build=${1:-build}
runs=${2:-3}
gen="$build/bin/gen_qrv"
bench="$build/bin/bench_ui_recorded_open"
for program in "$gen" "$bench"; do
    [ -x "$program" ] || { echo "missing $program (build with -DRD_BENCH=ON)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/riverdesk-open-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$gen" "$work/year.qrv" --measurements 525600
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" "$work/year.qrv" "$runs" 2>/dev/null

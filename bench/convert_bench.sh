#!/usr/bin/env bash
# Speed and memory of `riverdesk-cli convert` on a synthetic recorded file.
#
#   bench/convert_bench.sh [BUILD_DIR] [MEGABYTES...]     (default: build 20 200)
#
# For each size it generates the file (bench/gen_qrv), converts it with every
# output, and reports input MB/s, peak resident memory (/usr/bin/time -v), and
# the ratio of the conversion's wall time to the I/O floor: reading the input
# with cat to /dev/null plus writing the same number of output bytes with dd.
# The page cache is warmed first so both sides read from memory. CPU seconds
# (user + system) are shown beside the wall times because a busy machine
# stretches wall time. Peak memory should stay the same for every size.
# Nothing is left behind.
set -euo pipefail

build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(20 200)

cli="$build/bin/riverdesk-cli"
gen="$build/bin/gen_qrv"
for program in "$cli" "$gen"; do
    [ -x "$program" ] || { echo "missing $program (build the project first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/riverdesk-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

printf "%8s %10s %10s %8s %8s %8s %8s %8s %8s\n" "input MB" "output MB" "convert s" "cpu s" "MB/s" \
    "floor s" "ratio" "cpu rat." "peak MB"
for mb in "${sizes[@]}"; do
    input="$work/bench_$mb.qrv"
    out="$work/out_$mb"
    mkdir -p "$out"
    "$gen" "$input" "$mb" >/dev/null
    cat "$input" >/dev/null # warm the page cache

    t0=$(now)
    /usr/bin/time -v "$cli" --quiet convert "$input" --folder "$out" >/dev/null 2>"$work/time.txt"
    t1=$(now)
    convert_s=$(elapsed "$t0" "$t1")
    peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
    convert_cpu=$(awk -F: '/User time|System time/ {sum += $2} END {print sum}' "$work/time.txt")

    input_bytes=$(stat -c %s "$input")
    output_bytes=$(du -cb "$out"/* | tail -1 | cut -f1)
    rm -rf "$out"

    # The I/O floor: read the input once, write as many bytes as the outputs.
    t0=$(now)
    /usr/bin/time -f "%U %S" -o "$work/cat.txt" cat "$input" >/dev/null
    /usr/bin/time -f "%U %S" -o "$work/dd.txt" dd if=/dev/zero of="$work/floor.bin" bs=1M \
        count=$(((output_bytes + 1048575) / 1048576)) status=none
    t1=$(now)
    floor_s=$(elapsed "$t0" "$t1")
    floor_cpu=$(cat "$work/cat.txt" "$work/dd.txt" | awk '{sum += $1 + $2} END {print sum}')
    rm -f "$work/floor.bin" "$input"

    printf "%8.1f %10.1f %10.2f %8.2f %8.1f %8.2f %8.2f %8.2f %8.1f\n" \
        "$(echo "$input_bytes / 1048576" | bc -l)" "$(echo "$output_bytes / 1048576" | bc -l)" \
        "$convert_s" "$convert_cpu" "$(echo "$input_bytes / 1048576 / $convert_s" | bc -l)" \
        "$floor_s" "$(echo "$convert_s / $floor_s" | bc -l)" \
        "$(echo "$convert_cpu / ($floor_cpu + 0.001)" | bc -l)" "$(echo "$peak_kb / 1024" | bc -l)"
done

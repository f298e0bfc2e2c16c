#!/usr/bin/env bash
# Speed and memory of `riverdesk-cli export` (CSV and NetCDF) on a synthetic
# recorded file, measured as bench/convert_bench.sh measures the converter.
#
#   bench/export_bench.sh [BUILD_DIR] [MEGABYTES...]     (default: build 20 200)
#
# For each size and format it generates the file (bench/gen_qrv), exports it,
# and reports input MB/s, peak resident memory (/usr/bin/time -v), and the
# ratio of the export's wall time to the I/O floor: reading the input with
# cat to /dev/null plus writing the same number of output bytes with dd. The
# page cache is warmed first. CPU seconds (user + system) are shown beside
# the wall times because a busy machine stretches wall time. Peak memory
# should stay the same for every size. Nothing is left behind.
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

work=$(mktemp -d "${TMPDIR:-/tmp}/riverdesk-export-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

printf "%-7s %8s %10s %9s %8s %8s %8s %8s %8s %8s\n" "format" "input MB" "output MB" \
    "export s" "cpu s" "MB/s" "floor s" "ratio" "cpu rat." "peak MB"
for mb in "${sizes[@]}"; do
    input="$work/bench_$mb.qrv"
    "$gen" "$input" "$mb" >/dev/null
    for format in csv netcdf; do
        out="$work/out"
        mkdir -p "$out"
        cat "$input" >/dev/null # warm the page cache

        t0=$(now)
        /usr/bin/time -v "$cli" --quiet export "$input" --format "$format" --folder "$out" \
            >/dev/null 2>"$work/time.txt"
        t1=$(now)
        export_s=$(elapsed "$t0" "$t1")
        peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
        export_cpu=$(awk -F: '/User time|System time/ {sum += $2} END {print sum}' "$work/time.txt")
        input_bytes=$(stat -c %s "$input")
        output_bytes=$(du -cb "$out"/* | tail -1 | cut -f1)
        rm -rf "$out"

        t0=$(now)
        /usr/bin/time -f "%U %S" -o "$work/cat.txt" cat "$input" >/dev/null
        /usr/bin/time -f "%U %S" -o "$work/dd.txt" dd if=/dev/zero of="$work/floor.bin" bs=1M \
            count=$(((output_bytes + 1048575) / 1048576)) status=none
        t1=$(now)
        floor_s=$(elapsed "$t0" "$t1")
        floor_cpu=$(cat "$work/cat.txt" "$work/dd.txt" | awk '{sum += $1 + $2} END {print sum}')
        rm -f "$work/floor.bin"

        printf "%-7s %8.1f %10.1f %9.2f %8.2f %8.1f %8.2f %8.2f %8.2f %8.1f\n" "$format" \
            "$(echo "$input_bytes / 1048576" | bc -l)" "$(echo "$output_bytes / 1048576" | bc -l)" \
            "$export_s" "$export_cpu" "$(echo "$input_bytes / 1048576 / $export_s" | bc -l)" \
            "$floor_s" "$(echo "$export_s / $floor_s" | bc -l)" \
            "$(echo "$export_cpu / ($floor_cpu + 0.001)" | bc -l)" "$(echo "$peak_kb / 1024" | bc -l)"
    done
    rm -f "$input"
done

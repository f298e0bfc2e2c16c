#!/usr/bin/env bash
# Wall time of `riverdesk-cli --port sim info` (connect, identity, state,
# clock, battery, all configuration records) against the built-in simulated
# instrument, whose output is paced at the line rate, at 9600 and 115200 baud.
#
#   bench/cli_info_timing.sh [BUILD_DIR]     (default: build)
#
# Needs hyperfine (Debian: apt-get install -y hyperfine). The figures are
# reported, never asserted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/bin/riverdesk-cli"
if [ ! -x "$cli" ]; then
    echo "no $cli: build first (source tools/setup.sh && rd_build $build)" >&2
    exit 1
fi
if ! command -v hyperfine >/dev/null; then
    echo "hyperfine is missing: apt-get install -y hyperfine" >&2
    exit 1
fi
# One run first: a failing connection would otherwise be timed as a result.
"$cli" --port sim info >/dev/null
hyperfine --warmup 1 --runs "${RUNS:-10}" \
    --command-name "info at 9600 baud" "$cli --port sim --baud 9600 info" \
    --command-name "info at 115200 baud" "$cli --port sim --baud 115200 info"

#!/usr/bin/env bash
# Cold start of the desktop program to its first painted window, on the
# built-in simulated instrument (goal: below 1 s).
#   bench/riverdesk_cold_start.sh [build/bin]
set -euo pipefail
bin=${1:-build/bin}
settings=$(mktemp)
trap 'rm -f "$settings"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
hyperfine -w 2 -r 20 "$bin/riverdesk --quit-after-first-paint --port sim --settings $settings"

#!/usr/bin/env bash
# The main job on the simulated instrument, end to end: installs what the
# build needs, builds the two programs and runs tools/main_job.sh (connect,
# plan, deploy, record, stop, list, download, convert, show the result).
# With a display (DISPLAY or WAYLAND_DISPLAY set) it then opens the desktop
# program on the simulated instrument with the plan of data/sample.dep, with
# a settings store of its own; RD_DEMO_SECONDS=N closes it after N seconds.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

rd_install_packages
gui_target=""
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    gui_target=riverdesk
fi
echo "Building riverdesk-cli and riverdesk-sim in build/ ..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${RD_BUILD_TYPE:-RelWithDebInfo}" &&
    cmake --build build --parallel "$(nproc)" --target riverdesk-cli riverdesk-sim $gui_target; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "The build failed." >&2
    exit 1
fi
RD_BIN="$PWD/build/bin" tools/main_job.sh

if [ -n "$gui_target" ]; then
    # A settings store and a folder of its own (the communication log goes
    # to the current folder), so the user's own settings stay untouched.
    demo=$(mktemp -d)
    trap 'rm -f "$log"; rm -rf "$demo"' EXIT
    quit=()
    # RD_DEMO_SECONDS=N closes the window after N seconds (unattended runs).
    if [ -n "${RD_DEMO_SECONDS:-}" ]; then quit=(--quit-after "$RD_DEMO_SECONDS"); fi
    echo "Opening riverdesk on the simulated instrument with data/sample.dep ..."
    root=$PWD
    (cd "$demo" && "$root/build/bin/riverdesk" --port sim --settings "$demo/riverdesk.ini" \
        "${quit[@]}" "$root/data/sample.dep")
fi

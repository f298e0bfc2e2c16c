#!/usr/bin/env bash
# The main job on the built-in simulated instrument.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

rd_install_packages
rd_build build >/dev/null
if [ -x build/bin/riverdesk-cli ]; then
    exec build/bin/riverdesk-cli --port sim info
fi
echo "Self-check: running the core tests."
ctest --test-dir build --output-on-failure

#!/usr/bin/env bash
# The main job on the built-in simulated instrument.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

rd_install_packages
rd_build build >/dev/null
echo "Connecting to the built-in simulated instrument:"
build/bin/riverdesk-cli --port sim info

#!/usr/bin/env bash
# All tests: the normal build (core, programs and the desktop program's UI
# tests on the offscreen platform), then the core tests under AddressSanitizer
# and UndefinedBehaviorSanitizer in a separate build folder, and the link tests
# under ThreadSanitizer in a third.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

rd_install_packages
rd_install_locale

echo "== Build"
rd_build build -DRD_WERROR=ON
echo "== Tests"
# Most end-to-end tests wait on the simulated serial line rather than the
# CPU, so twice as many run at once as there are cores. Not more: the link
# keeps the instrument's real acknowledge times, and a starved simulated
# instrument misses them.
jobs=$(($(nproc) * 2))
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 600

echo "== Debian package"
tools/package_check.sh build

echo "== Sanitizer build (address, undefined)"
RD_BUILD_TYPE=Debug rd_build build-asan -DRD_SANITIZE=ON -DRD_BENCH=OFF -DRD_UI=OFF
echo "== Sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --timeout 900
echo "== Thread sanitizer: the link tests"
# The link's reader thread, event wait and transactions share the serial
# line; its tests run them together on pseudo-terminals. Only this target is
# built (at -O1) to keep the step to a few minutes on two cores.
tsan_start=$SECONDS
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" \
    -DRD_TSAN=ON -DRD_UI=OFF -DRD_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target link_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/bin/link_tests
echo "Thread sanitizer step: $((SECONDS - tsan_start)) s"
echo "All tests passed."

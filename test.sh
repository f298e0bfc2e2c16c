#!/usr/bin/env bash
# All tests: the normal build (core, programs and the desktop program's UI
# tests on the offscreen platform), then the core tests under AddressSanitizer
# and UndefinedBehaviorSanitizer in a separate build folder.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

rd_install_packages
rd_install_locale

echo "== Build"
rd_build build -DRD_WERROR=ON
echo "== Tests"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600

echo "== Debian package"
tools/package_check.sh build

echo "== Sanitizer build (address, undefined)"
RD_BUILD_TYPE=Debug rd_build build-asan -DRD_SANITIZE=ON -DRD_BENCH=OFF -DRD_UI=OFF
echo "== Sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --timeout 900
echo "== Thread sanitizer: the link and the on-line tests"
# Only the targets whose threads share the serial line: the link's reader and
# transactions, and the on-line collection end to end (kept to a few minutes).
tsan_start=$SECONDS
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRD_TSAN=ON -DRD_UI=OFF \
    -DRD_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target link_tests e2e_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build-tsan/bin/link_tests
build-tsan/bin/e2e_tests --gtest_filter='OnlineDoc*:OnlineCliRecord*:LinkSim.OnLine*'
unset TSAN_OPTIONS
echo "Thread sanitizer step: $((SECONDS - tsan_start)) s"
echo "All tests passed."

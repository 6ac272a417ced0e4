#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   QVOX_SANITIZE=ON ./test.sh       address and undefined-behaviour sanitizers
#   ./test.sh -L foundation          extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
qvox_install_packages test

sanitize=${QVOX_SANITIZE:-OFF}
build=${QVOX_BUILD_DIR:-build}
[ "$sanitize" = ON ] && build=${QVOX_BUILD_DIR:-build-asan}

qvox_configure "$build" -DQVOX_TESTS=ON -DQVOX_SANITIZE="$sanitize"
cmake --build "$build"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"

#!/usr/bin/env bash
# Installs what is missing for running qvox, builds and starts it. Arguments
# go to qvox. A new build tree leaves the tests out (./test.sh adds them).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
qvox_install_packages run
build=${QVOX_BUILD_DIR:-build}
options=()
[ -f "$build/CMakeCache.txt" ] || options=(-DQVOX_TESTS=OFF)
qvox_configure "$build" "${options[@]}"
cmake --build "$build" --target qvox
exec "$build/src/app/qvox" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds and starts qvox. Arguments go to qvox.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
qvox_install_packages
build=${QVOX_BUILD_DIR:-build}
qvox_configure "$build"
cmake --build "$build" --target qvox
exec "$build/src/app/qvox" "$@"

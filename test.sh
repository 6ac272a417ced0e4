#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   QVOX_SANITIZE=ON ./test.sh       address and undefined-behaviour sanitizers
#   QVOX_SANITIZE=thread ./test.sh   ThreadSanitizer over the tree without Qt
#                                    (Qt's own threads are not ours to check)
#   ./test.sh -L foundation          extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
qvox_install_packages test

sanitize=${QVOX_SANITIZE:-OFF}
build=${QVOX_BUILD_DIR:-build}
options=()
case "$sanitize" in
  ON) build=${QVOX_BUILD_DIR:-build-asan} ;;
  thread)
    build=${QVOX_BUILD_DIR:-build-tsan}
    options=(-DQVOX_GUI=OFF -DQVOX_BENCH=OFF)
    # g++'s ThreadSanitizer builds every test; clang 14 does not.
    export CC=gcc CXX=g++
    # Left out under ThreadSanitizer: work of one thread in bulk, which it
    # slows many times over with nothing to check (the threaded paths
    # beside them stay).
    excluded=(
      # 10,000 master datagrams on the loop: over 200 s, near ctest's limit
      MasterUdpTest.ABurstOfSpoofedDatagramsKeepsLittleOpensNothingAndNeverQuits
      # list files of the largest sizes, written and read on one thread
      ListFileTest.EntryCountsAroundTheEscape
      ListFileTest.LargeListRoundTripAndStoredState
      # a 64 MiB reply parsed on one thread (the download's cap is tested)
      ListReply.A64MiBReplyKeepsTheStatedNumberOfRecords
      # a parser's size limits
      ConfigParser.LimitsWhatASmallTextCanBuild
      # a soak of thirty commands on the loop
      RconBudget.ThirtyCommandsToTheRefreshedCurrentServerAreAllAnswered
      # scans the system's whole process list every 10 ms tick: on a busy
      # machine the scans alone outlast the join's two-minute limit
      GameExecutionTest.SecondInstanceWaitsForTheGameWhenItsProcessIsKnown
    )
    [ ${#excluded[@]} -gt 0 ] && set -- -E "$(IFS='|'; echo "${excluded[*]}")" "$@"
    ;;
esac

qvox_configure "$build" -DQVOX_TESTS=ON -DQVOX_SANITIZE="$sanitize" "${options[@]}"
cmake --build "$build"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"

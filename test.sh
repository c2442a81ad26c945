#!/usr/bin/env bash
# Installs what is missing, builds, runs every test through CTest.
#   BUILD_DIR           build directory (default: build)
#   FILEHUB_SANITIZE    e.g. "address,undefined" or "thread" for a sanitizer build
#   CTEST_ARGS          extra arguments for ctest (e.g. "-R tst_keypad")
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh deps/*.txt

build_dir=${BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja -DFILEHUB_SANITIZE="${FILEHUB_SANITIZE:-}"
cmake --build "$build_dir" -j"$jobs"

# shellcheck disable=SC2086
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" ${CTEST_ARGS:-}

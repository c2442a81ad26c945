#!/usr/bin/env bash
# Installs what is missing, builds with a preset of CMakePresets.json, runs every test
# through CTest.
#   FILEHUB_PRESET      configure preset (default, asan, tsan, ci, ci-asan, ...); when
#                       unset, chosen from FILEHUB_SANITIZE
#   FILEHUB_SANITIZE    "address,undefined" (preset asan) or "thread" (preset tsan);
#                       any other list is passed on to CMake as it is
#   BUILD_DIR           build directory (default: the preset's: build, build-asan, ...)
#   CTEST_ARGS          extra arguments for ctest (e.g. "-R tst_keypad")
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh deps/*.txt

sanitize=${FILEHUB_SANITIZE:-}
preset=${FILEHUB_PRESET:-}
if [ -z "$preset" ]; then
  case "$sanitize" in
    address,undefined | undefined,address) preset=asan ;;
    thread) preset=tsan ;;
    *) preset=default ;;
  esac
fi
# The presets' own directories: build for default and ci, build-asan for asan and
# ci-asan, and so on.
case "$preset" in
  default | ci) build_dir=${BUILD_DIR:-build} ;;
  *) build_dir=${BUILD_DIR:-build-${preset#ci-}} ;;
esac

configure=(--preset "$preset" -B "$build_dir")
[ -n "$sanitize" ] && configure+=(-DFILEHUB_SANITIZE="$sanitize")
cmake "${configure[@]}"
jobs=$(nproc)
cmake --build "$build_dir" -j"$jobs"

# shellcheck disable=SC2086
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" ${CTEST_ARGS:-}

#!/usr/bin/env bash
# The FTP server's tests under ThreadSanitizer; only the server and its tests are built.
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=build-tsan
cmake --preset ci-tsan -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target ftpserver_unit_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/.ci/tsan.supp" \
  ctest --test-dir "$build_dir/tests/ftpserver/unit" -j"$(nproc)" --output-on-failure

#!/usr/bin/env bash
# The real-client tests of the FTP server (curl, lftp, ftplib, raw sockets) against an
# oruftpd built with ThreadSanitizer; a data race or deadlock report makes oruftpd exit
# non-zero, which fails the test that stopped it.
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=build-tsan
cmake --preset ci-tsan -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target oruftpd
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$build_dir" -L clients -j"$(nproc)" --output-on-failure

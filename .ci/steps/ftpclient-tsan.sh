#!/usr/bin/env bash
# The FTP client's tests under ThreadSanitizer: console thread and listings share one
# control connection, several sessions run side by side, transfers are paused and
# cancelled from other threads, a folder moves on three lanes against vsftpd. QProcess
# starts the test servers after threads exist, hence die_after_fork=0.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset ci-tsan >/dev/null
cmake --build build-tsan -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target tst_ftpclient tst_ftpclient_transfer tst_ftpclient_console tst_ftpclient_dataport tst_ftpclient_replies tst_ftpclient_tls tst_ftpclient_vsftpd
TSAN_OPTIONS="die_after_fork=0 halt_on_error=1 suppressions=$PWD/.ci/tsan.supp" \
  ctest --test-dir build-tsan -R '^tst_ftpclient' --output-on-failure

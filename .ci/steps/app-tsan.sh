#!/usr/bin/env bash
# The program's threaded parts under ThreadSanitizer: the copy worker and its
# controls, the window with its transfers, the journal writer across restarts, and
# the FTP plug-in's transfer service alone and through the window. QProcess starts
# stand-in tools and test servers after threads exist, hence die_after_fork=0. Qt is
# not built with ThreadSanitizer: what its own code does inside the library (allocations,
# copies) is not followed (ignore_noninstrumented_modules), and .ci/tsan.supp names the
# places where it hands data from one thread to another.
set -euo pipefail
cd "$(dirname "$0")/../.."
tests=(tst_copyworker tst_backup tst_stickbackupjob tst_transferjobs tst_storagewindow tst_journalrestart tst_ftpbridgetransfer tst_remotetransfers)
cmake --preset ci-tsan >/dev/null
cmake --build build-tsan -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target "${tests[@]}"
regex="^($(IFS='|'; echo "${tests[*]}"))\$"
QT_QPA_PLATFORM=offscreen \
TSAN_OPTIONS="die_after_fork=0 halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/.ci/tsan.supp" \
  ctest --test-dir build-tsan -R "$regex" --output-on-failure

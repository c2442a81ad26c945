#!/usr/bin/env bash
# The Bluetooth plug-in's threads under ThreadSanitizer: the receiving engine on its
# own thread, the bus opener, and Qt D-Bus's connection thread, against the stand-in
# bluetoothd and obexd. Options as in app-tsan.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset ci-tsan >/dev/null
cmake --build build-tsan -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target tst_bluetoothbluez
QT_QPA_PLATFORM=offscreen \
TSAN_OPTIONS="die_after_fork=0 halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/.ci/tsan.supp" \
  ctest --test-dir build-tsan -R '^tst_bluetoothbluez$' --output-on-failure

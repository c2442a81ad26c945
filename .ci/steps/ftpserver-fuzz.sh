#!/usr/bin/env bash
# Builds the FTP server's fuzzers with clang and libFuzzer and runs each one briefly,
# starting from its seed corpus. A crash or sanitizer report fails the step; the input
# that caused it is left in the build directory.
#   FUZZ_BUILD_DIR   build directory (default: build-fuzz)
#   FUZZ_SECONDS     run time of each fuzzer (default: 30)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
src=tests/ftpserver/fuzz

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for name in commandline conf userinfo listing; do
  echo "== fuzz_$name (${seconds}s)"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  "$build/fuzz_$name" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crash-$name-" "$corpus" "$src/corpus/$name"
done

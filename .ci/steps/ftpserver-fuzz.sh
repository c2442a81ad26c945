#!/usr/bin/env bash
# Builds the FTP server's fuzzers (the main build's ci-fuzz preset: clang, libFuzzer,
# AddressSanitizer and UBSan, linked with the engine library) and runs each one
# briefly, starting from its seed corpus. A crash or sanitizer report fails the step;
# the input that caused it is left in the build directory.
#   FUZZ_BUILD_DIR   build directory (default: build-fuzz)
#   FUZZ_SECONDS     run time of each fuzzer (default: 30)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
src=tests/ftpserver/fuzz
names=(commandline conf userinfo listing)

cmake --preset ci-fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target "${names[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for name in "${names[@]}"; do
  echo "== fuzz_$name (${seconds}s)"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  "$build/$src/fuzz_$name" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crash-$name-" "$corpus" "$src/corpus/$name"
done

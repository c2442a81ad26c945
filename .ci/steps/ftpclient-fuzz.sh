#!/usr/bin/env bash
# Fuzzes the FTP client's parsers of what a server sends (replies, listings) for a bounded time.
#   FUZZ_BUILD_DIR   build directory (default: build-fuzz, shared with the server's fuzzers)
#   FUZZ_SECONDS     run time (default: 30)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${FUZZ_BUILD_DIR:-build-fuzz}
cmake --preset ci-fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target fuzz_ftpclient_replies
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
printf '220 ready\r\n' > "$corpus/greeting"
printf '211-Features:\r\n SIZE\r\n211 End\r\n150 go\r\n226 done\r\n' > "$corpus/multi"
printf '227 Entering Passive Mode (127,0,0,1,39,16).\r\n' > "$corpus/pasv"
printf '229 Entering Extended Passive Mode (|||40000|)\r\n' > "$corpus/epsv"
printf -- '-rw-r--r-- 1 u g 5 Jan 01 00:00 a b\r\ndrwxr-xr-x 2 u g 0 Jan 01 00:00 ..\r\n' > "$corpus/list"
printf 'type=file;size=5; a b\r\ntype=dir; \xec\x82\xac\r\n' > "$corpus/mlsd"
printf '127.0.0.1:21 AB:CD\n10.0.0.1:2121 EF\r\n' > "$corpus/known"
ASAN_OPTIONS=detect_leaks=0 "$build/tests/ftpclient/fuzz_ftpclient_replies" \
  -max_total_time="${FUZZ_SECONDS:-30}" -max_len=8192 "$corpus"

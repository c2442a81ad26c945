#!/usr/bin/env bash
# get and put of a large file with oruftp and with curl against the same pyftpdlib on
# loopback, in the same run. Run by hand after building (see README.md).
#   bench/ftpclient/run_bench.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
size_mib=${2:-1024}
rounds=${3:-3}
oruftp=$build/tools/oruftp/oruftp
[ -x "$oruftp" ] || { echo "build oruftp first: cmake --build $build --target oruftp" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ftpclient-bench.XXXXXX")
cleanup() { exec 3>&-; [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/root" "$work/local" "$work/curl"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/root/big.bin"
cp "$work/root/big.bin" "$work/local/up.bin"
sum=$(sha256sum < "$work/root/big.bin" | cut -d' ' -f1)

mkfifo "$work/in"
/usr/bin/python3 "$repo/tests/common/pyftpd.py" "$work/root" user secret \
  --anonymous-perm=elradfmw --auth-failed-delay=0 < "$work/in" > "$work/port" 2>"$work/server.log" &
server_pid=$!
exec 3> "$work/in"  # the server runs until this closes
for _ in $(seq 100); do grep -q PORT "$work/port" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/PORT/ {print $2}' "$work/port")
url=ftp://user:secret@127.0.0.1:$port

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); awk "BEGIN { print $e - $s }"; }
mibs() { awk "BEGIN { printf \"%d\", $size_mib / $1 }"; }
check() { [ "$(sha256sum < "$1" | cut -d' ' -f1)" = "$sum" ] || { echo "checksum mismatch: $1" >&2; exit 1; }; }

oruftp_get() { rm -f "$work/local/big.bin"; printf 'get big.bin\n' | "$oruftp" $1 --port "$port" --local-dir "$work/local" 127.0.0.1 user secret; }
oruftp_put() { rm -f "$work/root/up.bin"; printf 'put up.bin\n' | "$oruftp" $1 --port "$port" --local-dir "$work/local" 127.0.0.1 user secret; }
curl_get() { rm -f "$work/curl/big.bin"; curl -s $1 -o "$work/curl/big.bin" "$url/big.bin"; }
curl_put() { rm -f "$work/root/up.bin"; curl -s $1 -T "$work/local/up.bin" "$url/up.bin"; }

printf '%-28s %8s %8s\n' "case (${size_mib} MiB)" "best s" "MiB/s"
run() {
    local name=$1 check_file=$2; shift 2
    local best=""
    for _ in $(seq "$rounds"); do
        t=$(seconds "$@")
        check "$check_file"
        if [ -z "$best" ] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
    done
    printf '%-28s %8.2f %8s\n' "$name" "$best" "$(mibs "$best")"
}
run "oruftp get passive" "$work/local/big.bin" oruftp_get --passive
run "curl   get passive" "$work/curl/big.bin" curl_get ""
run "oruftp get active" "$work/local/big.bin" oruftp_get ""
run "curl   get active" "$work/curl/big.bin" curl_get "-P 127.0.0.1"
run "oruftp put passive" "$work/root/up.bin" oruftp_put --passive
run "curl   put passive" "$work/root/up.bin" curl_put ""
run "oruftp put active" "$work/root/up.bin" oruftp_put ""
run "curl   put active" "$work/root/up.bin" curl_put "-P 127.0.0.1"

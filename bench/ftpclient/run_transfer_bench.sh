#!/usr/bin/env bash
# The engine's transfer path (ftpxfer = oruftp::Transfer) beside curl and lftp against the
# same oruftpd on loopback, in the same run. Run by hand after building (see README.md):
#   cmake --build build --target ftpxfer oruftpd
#   bench/ftpclient/run_transfer_bench.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS] [FILES]
# Big file: download to tmpfs and to the disk (curl followed by sync of its file, as our
# transfer flushes before it renames), upload from tmpfs. Folder: FILES small files
# downloaded and uploaded beside lftp's mirror. The server serves from tmpfs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
size_mib=${2:-1024}
rounds=${3:-3}
files=${4:-1000}
first() { for f in "$@"; do [ -x "$f" ] && { echo "$f"; return; }; done; echo missing; }
xfer=$(first "$build/bin/ftpxfer" "$build/bench/ftpclient/ftpxfer")
oruftpd=$(first "$build/bin/oruftpd" "$build/tools/oruftpd/oruftpd")
[ -x "$xfer" ] && [ -x "$oruftpd" ] || { echo "build ftpxfer and oruftpd first" >&2; exit 1; }
command -v curl >/dev/null && command -v lftp >/dev/null || { echo "needs curl and lftp" >&2; exit 1; }

shm=$(mktemp -d /dev/shm/ftpclient-bench.XXXXXX)
disk=$(mktemp -d "${DISK_TMP:-/var/tmp}/ftpclient-bench.XXXXXX")
cleanup() { [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$shm" "$disk"; }
trap cleanup EXIT
root=$shm/root
mkdir -p "$root/small" "$shm/local" "$shm/in" "$disk/in"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$root/big.bin"
head -c "$((64 * 1024 * 1024))" /dev/urandom > "$root/small64.bin"
cp "$root/big.bin" "$shm/local/up.bin"
mkdir -p "$shm/local/smallup"
for i in $(seq -w 1 "$files"); do head -c 4096 /dev/urandom > "$root/small/f$i.bin"; done
cp "$root"/small/* "$shm/local/smallup/"
sum=$(sha256sum < "$root/big.bin" | cut -d' ' -f1)

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
DATA=$root bash /work/shared/bench/ftp/oruftpd-config.sh "$shm/conf" "$port" >/dev/null
"$oruftpd" --config-dir "$shm/conf" > "$shm/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q "listening" "$shm/server.log" 2>/dev/null && break; sleep 0.1; done
user=ftpbench pass=benchpass url=ftp://ftpbench:benchpass@127.0.0.1:$port

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; e=$(date +%s.%N); awk "BEGIN { print $e - $s }"; }
check() { [ "$(sha256sum < "$1" | cut -d' ' -f1)" = "$sum" ] || { echo "checksum mismatch: $1" >&2; exit 1; }; }
check_tree() { diff -r "$1" "$2" >/dev/null || { echo "folders differ: $1 $2" >&2; exit 1; }; }

ours_get() { rm -f "$1/big.bin"; "$xfer" download 127.0.0.1 "$port" $user $pass /big.bin "$1"; }
curl_get() { rm -f "$1/big.bin"; curl -s -o "$1/big.bin" "$url/big.bin" && sync "$1/big.bin"; }
ours_put() { rm -f "$root/up.bin"; "$xfer" upload 127.0.0.1 "$port" $user $pass / "$shm/local/up.bin"; }
curl_put() { rm -f "$root/up.bin"; curl -s -T "$shm/local/up.bin" "$url/up.bin"; }
ours_mirror() { rm -rf "$shm/in/small"; "$xfer" download 127.0.0.1 "$port" $user $pass /small "$shm/in" folder; }
lftp_mirror() { rm -rf "$shm/in/small"; lftp -u $user,$pass -p "$port" -e "set cmd:fail-exit yes; mirror /small $shm/in/small; quit" 127.0.0.1; }
ours_mirror_up() { rm -rf "$root/smallup"; "$xfer" upload 127.0.0.1 "$port" $user $pass / "$shm/local/smallup" folder; }
lftp_mirror_up() { rm -rf "$root/smallup"; lftp -u $user,$pass -p "$port" -e "set cmd:fail-exit yes; mirror -R $shm/local/smallup /smallup; quit" 127.0.0.1; }

best() {  # best of ROUNDS seconds for: CHECK-COMMAND -- COMMAND...
    local checker=$1; shift
    local b=""
    for _ in $(seq "$rounds"); do
        t=$(seconds "$@")
        eval "$checker"
        if [ -z "$b" ] || awk "BEGIN { exit !($t < $b) }"; then b=$t; fi
    done
    echo "$b"
}
row() {  # name ours theirs unit(MiB/s|files/s) amount
    local name=$1 a=$2 b=$3 amount=$5
    awk -v n="$name" -v a="$a" -v b="$b" -v u="$4" -v m="$amount" \
        'BEGIN { printf "| %s | %.0f %s | %.0f %s | %.2f |\n", n, m / a, u, m / b, u, b / a }'
}

echo "| case | ours (Transfer) | reference | ours / reference |"
echo "|---|---|---|---|"
a=$(best 'check "$shm/in/big.bin"' ours_get "$shm/in"); b=$(best 'check "$shm/in/big.bin"' curl_get "$shm/in")
row "download ${size_mib} MiB to tmpfs (curl)" "$a" "$b" MiB/s "$size_mib"
a=$(best 'check "$disk/in/big.bin"' ours_get "$disk/in"); b=$(best 'check "$disk/in/big.bin"' curl_get "$disk/in")
row "download ${size_mib} MiB to disk (curl + sync)" "$a" "$b" MiB/s "$size_mib"
rm -f "$disk/in/big.bin"
a=$(best 'check "$root/up.bin"' ours_put); b=$(best 'check "$root/up.bin"' curl_put)
row "upload ${size_mib} MiB from tmpfs (curl)" "$a" "$b" MiB/s "$size_mib"
if [ -x /usr/bin/time ]; then  # peak memory of one transfer: flat whatever the size
    peak() { /usr/bin/time -f %M "$xfer" download 127.0.0.1 "$port" $user $pass "$1" "$shm/in" 2>&1 >/dev/null | tail -1; }
    m64=$(peak /small64.bin); mbig=$(peak /big.bin)
    echo "| peak memory, download of 64 MiB / ${size_mib} MiB | ${m64} KiB / ${mbig} KiB | | |"
    rm -f "$shm/in/big.bin" "$shm/in/small64.bin"
fi
a=$(best 'check_tree "$root/small" "$shm/in/small"' ours_mirror); b=$(best 'check_tree "$root/small" "$shm/in/small"' lftp_mirror)
row "download folder of $files x 4 KiB (lftp mirror)" "$a" "$b" files/s "$files"
a=$(best 'check_tree "$shm/local/smallup" "$root/smallup"' ours_mirror_up); b=$(best 'check_tree "$shm/local/smallup" "$root/smallup"' lftp_mirror_up)
row "upload folder of $files x 4 KiB (lftp mirror -R)" "$a" "$b" files/s "$files"

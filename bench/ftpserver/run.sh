#!/usr/bin/env bash
# Benchmarks our oruftpd beside vsftpd and pure-ftpd with the shared FTP benchmark kit
# (ftpbench.py, run_all.sh, clientmatrix.sh), all on loopback. Run by hand, as root.
#   bench/ftpserver/run.sh [BUILD_DIR] [ROUNDS]
#   FTPBENCH_DIR  the kit (default /work/shared/bench/ftp)
#   PORT          oruftpd's port (default 2130)
#   OUT           results directory (default /tmp/ftpbench_results)
#   MATRIX=0      skip the client matrix
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
rounds=${2:-3}
kit=${FTPBENCH_DIR:-/work/shared/bench/ftp}
port=${PORT:-2130}
export OUT=${OUT:-/tmp/ftpbench_results}
oruftpd=$build/bin/oruftpd
conf=$(mktemp -d /tmp/oruftpd-bench.XXXXXX)

[ -x "$oruftpd" ] || { echo "no $oruftpd: build it first (cmake --build $build --target oruftpd)"; exit 1; }
[ -d "$kit" ] || { echo "no benchmark kit at $kit"; exit 1; }

"$kit/servers.sh" setup
"$kit/servers.sh" start
"$kit/oruftpd-config.sh" "$conf" "$port"

"$oruftpd" --config-dir "$conf" >"$conf/oruftpd.log" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  "$kit/servers.sh" stop || true
  rm -rf "$conf"
}
trap cleanup EXIT
# Ready when it says so (at most 10 s).
if ! timeout 10 bash -c 'tail -n +1 -f "$1" | grep -q -m1 "listening on port"' _ "$conf/oruftpd.log"; then
  cat "$conf/oruftpd.log"
  exit 1
fi

SERVERS="ours:$port vsftpd:2121 pure-ftpd:2122" MATRIX=${MATRIX:-1} "$kit/run_all.sh" "$rounds"
# Rows and matrix cells the kit has no figure for (MLSD of 10,000 entries, 200 files through
# one curl process; FEAT/OPTS/MLSD/MFMT/EPSV/EPRT and IPv6), same servers, rounds alternating.
: >"$OUT/extra.jsonl"
python3 "$here/extra_rows.py" --servers "ours:$port,vsftpd:2121,pure-ftpd:2122" --rounds "$rounds" \
    --json "$OUT/extra.jsonl" | tee "$OUT/extra_rows.txt"
python3 "$here/extra_matrix.py" --servers "ours:$port,vsftpd:2121,pure-ftpd:2122" | tee "$OUT/extra_matrix.md"
echo "== ours / vsftpd"
python3 "$kit/summarize.py" "$OUT/bench.jsonl" ours vsftpd | tee "$OUT/ours_vs_vsftpd.md"
echo "== ours / pure-ftpd"
python3 "$kit/summarize.py" "$OUT/bench.jsonl" ours pure-ftpd | tee "$OUT/ours_vs_pure.md"
echo "== extra rows: ours / vsftpd, ours / pure-ftpd"
python3 "$kit/summarize.py" "$OUT/extra.jsonl" ours vsftpd | tee "$OUT/extra_vs_vsftpd.md"
python3 "$kit/summarize.py" "$OUT/extra.jsonl" ours pure-ftpd | tee "$OUT/extra_vs_pure.md"
echo "== login with a sha512crypt account (references: ftpfast)"
python3 "$kit/summarize.py" "$OUT/fast.jsonl" | tee "$OUT/login_fast.md"

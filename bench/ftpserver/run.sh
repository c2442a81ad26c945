#!/usr/bin/env bash
# Benchmarks our oruftpd beside vsftpd and pure-ftpd with the shared FTP benchmark kit
# (ftpbench.py, clientmatrix.sh, summarize.py) plus the rows and matrix cells of this folder
# (extra_rows.py, extra_matrix.py), all on loopback. Run by hand, as root.
#   bench/ftpserver/run.sh [BUILD_DIR] [ROUNDS]
#   FTPBENCH_DIR  the kit (default /work/shared/bench/ftp)
#   PORT          oruftpd's port (default 2130)
#   OUT           results directory (default /tmp/ftpbench_results)
#   MATRIX=0      skip the client matrices
#   BASELINE      another oruftpd program measured beside ours (label "baseline", port PORT+10)
#   GUESS=0       skip the password-guessing figure (guessbench.py, ours and baseline)
#   KEEP_SERVERS=1  leave the reference servers running at the end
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
bpid=
cleanup() {
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -z "$bpid" ] || { kill "$bpid" 2>/dev/null && wait "$bpid" 2>/dev/null || true; }
  [ "${KEEP_SERVERS:-0}" = 1 ] || "$kit/servers.sh" stop || true
  rm -rf "$conf"
}
trap cleanup EXIT
# Ready when it says so (at most 10 s).
if ! timeout 10 bash -c 'tail -n +1 -f "$1" | grep -q -m1 "listening on port"' _ "$conf/oruftpd.log"; then
  cat "$conf/oruftpd.log"
  exit 1
fi

# The kit's rounds (as its run_all.sh runs them), the server order rotating every round. The
# second login figure (the references' sha512crypt account ftpfast) is left out for ours: our
# login database holds one account, and fifty refused logins from 127.0.0.1 would set off the
# server's brake on password guessing for the rest of the run.
servers=("ours:$port" vsftpd:2121 pure-ftpd:2122)
if [ -n "${BASELINE:-}" ]; then
  "$kit/oruftpd-config.sh" "$conf/baseline" $((port + 10))
  "$BASELINE" --config-dir "$conf/baseline" >"$conf/baseline.log" 2>&1 &
  bpid=$!
  timeout 10 bash -c 'tail -n +1 -f "$1" | grep -q -m1 "listening on port"' _ "$conf/baseline.log"
  servers+=("baseline:$((port + 10))")
fi
mkdir -p "$OUT"
: >"$OUT/bench.jsonl"
: >"$OUT/fast.jsonl"
n=${#servers[@]}
for ((r = 1; r <= rounds; r++)); do
  for ((i = 0; i < n; i++)); do
    s=${servers[$(( (i + r) % n ))]}; name=${s%%:*}; p=${s##*:}
    echo "== round $r $name"
    timeout 900 python3 "$kit/ftpbench.py" --port "$p" --label "$name" --tag "r$r" --json "$OUT/bench.jsonl" \
        --runs 3 --login-n 50 --small-runs 2 --conc-runs 2 | tee "$OUT/r${r}_$name.txt" || true
    if [ "$name" != ours ] && [ "$name" != baseline ]; then
      timeout 120 python3 "$kit/ftpbench.py" --port "$p" --label "$name" --tag "r$r" --json "$OUT/fast.jsonl" \
          --user ftpfast --only login --login-n 50 | grep RESULT || true
    fi
  done
done
# Rows and matrix cells the kit has no figure for (MLSD of 10,000 entries, 200 files through
# one curl process; FEAT/OPTS/MLSD/MFMT/EPSV/EPRT and IPv6), same servers, rounds alternating.
: >"$OUT/extra.jsonl"
python3 "$here/extra_rows.py" --servers "ours:$port,vsftpd:2121,pure-ftpd:2122" --rounds "$rounds" \
    --json "$OUT/extra.jsonl" | tee "$OUT/extra_rows.txt"
if [ "${MATRIX:-1}" = 1 ]; then
  for s in "${servers[@]}"; do name=${s%%:*}; p=${s##*:}
    echo "== matrix $name"
    LOG="$OUT/matrix_$name.log" timeout 600 "$kit/clientmatrix.sh" "127.0.0.1:$p:ftpbench:benchpass" \
      | tee "$OUT/matrix_$name.md" || true
  done
  python3 "$here/extra_matrix.py" --servers "ours:$port,vsftpd:2121,pure-ftpd:2122" | tee "$OUT/extra_matrix.md"
fi
echo "== ours / vsftpd"
python3 "$kit/summarize.py" "$OUT/bench.jsonl" ours vsftpd | tee "$OUT/ours_vs_vsftpd.md"
echo "== ours / pure-ftpd"
python3 "$kit/summarize.py" "$OUT/bench.jsonl" ours pure-ftpd | tee "$OUT/ours_vs_pure.md"
echo "== extra rows: ours / vsftpd, ours / pure-ftpd"
python3 "$kit/summarize.py" "$OUT/extra.jsonl" ours vsftpd | tee "$OUT/extra_vs_vsftpd.md"
python3 "$kit/summarize.py" "$OUT/extra.jsonl" ours pure-ftpd | tee "$OUT/extra_vs_pure.md"
echo "== login with a sha512crypt account (references: ftpfast)"
python3 "$kit/summarize.py" "$OUT/fast.jsonl" | tee "$OUT/login_fast.md"
if [ -n "${BASELINE:-}" ]; then
  echo "== ours / baseline"
  python3 "$kit/summarize.py" "$OUT/bench.jsonl" ours baseline | tee "$OUT/ours_vs_baseline.md"
fi
if [ "${GUESS:-1}" = 1 ]; then
  # Password guessing (40 parallel guessers) beside a NOOP probe; last, because it leaves
  # 127.0.0.1 blocked on our servers for a few minutes.
  for s in "${servers[@]}"; do name=${s%%:*}; p=${s##*:}
    case $name in ours|baseline) ;; *) continue ;; esac
    echo "== password guessing, $name"
    timeout 300 python3 "$here/guessbench.py" --port "$p" --user ftpbench --password benchpass --spread \
      | tee "$OUT/guess_$name.txt"
  done
fi

#!/usr/bin/env bash
# Benchmarks our oruftpd beside vsftpd and pure-ftpd with the shared FTP benchmark kit
# (ftpbench.py, clientmatrix.sh, summarize.py), all on loopback. Run by hand, as root.
#   bench/ftpserver/run.sh [BUILD_DIR] [ROUNDS]
#   FTPBENCH_DIR  the kit (default /work/shared/bench/ftp)
#   PORT          oruftpd's port (default 2130)
#   BASELINE      another oruftpd program to measure beside ours (label "baseline", port PORT+10)
#   OUT           results directory (default /tmp/ftpbench_results)
#   MATRIX=0      skip the client matrix
#   GUESS=0       skip the password-guessing figure (guessbench.py)
# The rounds are those of the kit's run_all.sh (same ftpbench.py options, server order
# rotating every round), driven from here because the kit's second login figure (account
# ftpfast, which our one-account database does not have) would be 50 failed logins from
# 127.0.0.1: our server's brake on guessing would then block the benchmark's own address.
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
pids=()

[ -x "$oruftpd" ] || { echo "no $oruftpd: build it first (cmake --build $build --target oruftpd)"; exit 1; }
[ -d "$kit" ] || { echo "no benchmark kit at $kit"; exit 1; }

"$kit/servers.sh" setup
"$kit/servers.sh" start

cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  "$kit/servers.sh" stop || true
  rm -rf "$conf"
}
trap cleanup EXIT

# start_ours LABEL PROGRAM PORT: a configuration of the kit's, the program on it, ready when
# it says so (at most 10 s).
start_ours() {
  local dir=$conf/$1
  "$kit/oruftpd-config.sh" "$dir" "$3"
  "$2" --config-dir "$dir" >"$dir/oruftpd.log" 2>&1 &
  pids+=($!)
  if ! timeout 10 bash -c 'tail -n +1 -f "$1" | grep -q -m1 "listening on port"' _ "$dir/oruftpd.log"; then
    cat "$dir/oruftpd.log"
    exit 1
  fi
}

servers=("ours:$port" "vsftpd:2121" "pure-ftpd:2122")
start_ours ours "$oruftpd" "$port"
if [ -n "${BASELINE:-}" ]; then
  start_ours baseline "$BASELINE" $((port + 10))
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
        --runs 3 --login-n 50 --small-runs 2 --conc-runs 2 | tee "$OUT/r${r}_$name.txt"
    case $name in
      ours|baseline) ;;   # no ftpfast account (see above)
      *) timeout 120 python3 "$kit/ftpbench.py" --port "$p" --label "$name" --tag "r$r" --json "$OUT/fast.jsonl" \
             --user ftpfast --only login --login-n 50 | grep RESULT || true ;;
    esac
  done
done

echo "== ours / vsftpd"
python3 "$kit/summarize.py" "$OUT/bench.jsonl" ours vsftpd | tee "$OUT/ours_vs_vsftpd.md"
echo "== ours / pure-ftpd"
python3 "$kit/summarize.py" "$OUT/bench.jsonl" ours pure-ftpd | tee "$OUT/ours_vs_pure.md"
if [ -n "${BASELINE:-}" ]; then
  echo "== ours / baseline"
  python3 "$kit/summarize.py" "$OUT/bench.jsonl" ours baseline | tee "$OUT/ours_vs_baseline.md"
fi
echo "== login with a sha512crypt account (references: ftpfast)"
python3 "$kit/summarize.py" "$OUT/fast.jsonl" | tee "$OUT/login_fast.md"

if [ "${MATRIX:-1}" = 1 ]; then
  for s in "${servers[@]}"; do name=${s%%:*}; p=${s##*:}
    echo "== matrix $name"
    LOG="$OUT/matrix_$name.log" timeout 600 "$kit/clientmatrix.sh" "127.0.0.1:$p:ftpbench:benchpass" | tee "$OUT/matrix_$name.md"
  done
fi

if [ "${GUESS:-1}" = 1 ]; then
  # Last: it leaves 127.0.0.1 blocked on our servers for a few minutes.
  for s in "${servers[@]}"; do name=${s%%:*}; p=${s##*:}
    case $name in ours|baseline) ;; *) continue ;; esac
    echo "== password guessing, $name"
    timeout 300 python3 "$here/guessbench.py" --port "$p" --user ftpbench --password benchpass --spread \
      | tee "$OUT/guess_$name.txt"
  done
fi

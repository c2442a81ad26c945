#!/usr/bin/env bash
# Explicit TLS benchmark: our oruftpd beside vsftpd and pure-ftpd, each with AUTH TLS and
# PROT P (the shared kit's `servers.sh start-tls`, `ftpbench.py --tls`), all on loopback,
# rounds alternating between the servers. Run by hand, as root, after `servers.sh setup`
# (run.sh does it).
#   bench/ftpserver/tls.sh [BUILD_DIR] [ROUNDS]
#   FTPBENCH_DIR  the kit (default /work/shared/bench/ftp)
#   PORT          oruftpd's port (default 2163; PORT+1 for the session-reuse set-up)
#   OUT           results directory (default /tmp/ftpbench_tls)
#   RUNS          runs per figure and round (default 3)
# Figures: login (AUTH TLS + USER/PASS), RETR 1 GiB (ftplib), RETR 1 GiB by curl, STOR 1 GiB.
# ftplib does not resume TLS sessions on data connections, so ours runs with
# TLS-SESSION-REUSE=OPTIONAL like the kit's vsftpd (require_ssl_reuse=NO); a second oruftpd
# with the default TLS-SESSION-REUSE=REQUIRED (TLS 1.2) is measured with curl, which resumes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
rounds=${2:-3}
runs=${RUNS:-3}
kit=${FTPBENCH_DIR:-/work/shared/bench/ftp}
port=${PORT:-2163}
reuse_port=$((port + 1))
OUT=${OUT:-/tmp/ftpbench_tls}
oruftpd=$build/bin/oruftpd
conf=$(mktemp -d /tmp/oruftpd-tlsbench.XXXXXX)
mkdir -p "$OUT"
: >"$OUT/tls.jsonl"

[ -x "$oruftpd" ] || { echo "no $oruftpd: build it first (cmake --build $build --target oruftpd)"; exit 1; }
[ -d "$kit" ] || { echo "no benchmark kit at $kit"; exit 1; }

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  "$kit/servers.sh" stop-tls || true
  rm -rf "$conf"
}
trap cleanup EXIT

# One oruftpd with the kit's configuration plus the TLS lines given; ready when it says so.
start_ours() {
  local dir=$1 p=$2; shift 2
  "$kit/oruftpd-config.sh" "$dir" "$p" >/dev/null
  printf '%s\n' "$@" >>"$dir/oruftpserver.conf"
  "$oruftpd" --config-dir "$dir" >"$dir/oruftpd.log" 2>&1 &
  pids+=($!)
  if ! timeout 10 bash -c 'tail -n +1 -f "$1" | grep -q -m1 "listening on port"' _ "$dir/oruftpd.log"; then
    cat "$dir/oruftpd.log"
    exit 1
  fi
  grep -a "fingerprint" "$dir/oruftpd.log" || true
}

"$kit/servers.sh" start-tls
start_ours "$conf/optional" "$port" "TLS=ALLOWED" "TLS-SESSION-REUSE=OPTIONAL"
start_ours "$conf/required" "$reuse_port" "TLS=ALLOWED" "TLS-SESSION-REUSE=REQUIRED"

for r in $(seq 1 "$rounds"); do
  for s in "ours-tls:$port" "vsftpd-tls:2131" "pure-tls:2132"; do
    name=${s%%:*}; p=${s##*:}
    timeout 1200 python3 "$kit/ftpbench.py" --tls --port "$p" --label "$name" --tag "r$r" --json "$OUT/tls.jsonl" \
        --only login,retr,curl,stor --runs "$runs" --login-n 20 | grep RESULT || echo "$name round $r failed"
  done
  timeout 600 python3 "$kit/ftpbench.py" --tls --port "$reuse_port" --label "ours-tls-reuse" --tag "r$r" \
      --json "$OUT/tls.jsonl" --only login,curl --runs "$runs" --login-n 20 | grep RESULT || echo "reuse round $r failed"
done

echo "== ours / vsftpd (TLS)"
python3 "$kit/summarize.py" "$OUT/tls.jsonl" ours-tls vsftpd-tls | tee "$OUT/ours_vs_vsftpd_tls.md"
echo "== ours / pure-ftpd (TLS)"
python3 "$kit/summarize.py" "$OUT/tls.jsonl" ours-tls pure-tls | tee "$OUT/ours_vs_pure_tls.md"
echo "== ours with TLS-SESSION-REUSE=REQUIRED (TLS 1.2) / ours with OPTIONAL"
python3 "$kit/summarize.py" "$OUT/tls.jsonl" ours-tls-reuse ours-tls | tee "$OUT/reuse_vs_optional.md"

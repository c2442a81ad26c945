#!/usr/bin/env bash
# Checks the hardening of the programs and plug-ins of the CI build with readelf:
# position-independent (PIE for programs), full RELRO (GNU_RELRO and BIND_NOW), a
# non-executable stack, the stack protector (__stack_chk_fail), and _FORTIFY_SOURCE
# (checked __*_chk calls, and none of the printf family that fortification always
# replaces left unchecked).
#   HARDENING_BUILD_DIR   build directory (default: build, the ci preset's)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${HARDENING_BUILD_DIR:-build}
cmake --preset ci -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target filehub_run oruftpd oruftp

programs=("$build/run/filehub" "$build/bin/oruftpd" "$build/tools/oruftp/oruftp")
plugins=()
for name in WlanSetupPlugin FtpBridgePlugin FtpServerSetupPlugin BluetoothSetupPlugin; do
  plugins+=("$build/run/Plugins/lib$name.so")
done

failures=0
fail() {
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}

fortified=0
check() {
  local file=$1 kind=$2
  if [ ! -f "$file" ]; then
    fail "$file" "not built"
    return
  fi
  local header dynamic segments symbols before=$failures
  header=$(readelf -hW "$file")
  dynamic=$(readelf -dW "$file")
  segments=$(readelf -lW "$file")
  symbols=$(readelf --dyn-syms -W "$file" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')

  grep -q 'Type: *DYN' <<<"$header" || fail "$file" "not position-independent (ELF type is not DYN)"
  if [ "$kind" = program ]; then
    grep -Eq 'FLAGS_1.*\bPIE\b' <<<"$dynamic" || fail "$file" "not linked as PIE"
  fi
  grep -Eq '\(FLAGS\).*\bBIND_NOW\b|\(BIND_NOW\)|FLAGS_1.*\bNOW\b' <<<"$dynamic" \
    || fail "$file" "no BIND_NOW (partial RELRO only)"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$file" "no GNU_RELRO segment"
  local stack
  stack=$(awk '$1 == "GNU_STACK" {print $(NF-1)}' <<<"$segments")
  if [ -z "$stack" ]; then
    fail "$file" "no GNU_STACK segment (executable stack)"
  elif [[ "$stack" == *E* ]]; then
    fail "$file" "executable stack ($stack)"
  fi
  grep -qx '__stack_chk_fail' <<<"$symbols" || fail "$file" "no stack protector (__stack_chk_fail)"
  local unchecked
  unchecked=$(grep -Ex 'printf|fprintf|vprintf|vfprintf|sprintf|vsprintf|dprintf|vdprintf' <<<"$symbols" | tr '\n' ' ' || true)
  [ -z "$unchecked" ] || fail "$file" "unfortified calls: $unchecked"
  local checked
  checked=$(grep -E '^__[a-z0-9_]+_chk$' <<<"$symbols" | grep -vx '__stack_chk_fail' | tr '\n' ' ' || true)
  [ -n "$checked" ] && fortified=$((fortified + 1))
  [ "$failures" -eq "$before" ] && echo "ok   $file${checked:+ (fortified: $checked)}"
  return 0
}

for file in "${programs[@]}"; do check "$file" program; done
for file in "${plugins[@]}"; do check "$file" plugin; done
# _FORTIFY_SOURCE shows only where the compiler knows a buffer's size, so not in every
# file; together they must have some.
[ "$fortified" -gt 0 ] || fail "$build" "no checked (__*_chk) libc calls anywhere: _FORTIFY_SOURCE is off"

if [ "$failures" -gt 0 ]; then
  echo "$failures hardening check(s) failed"
  exit 1
fi
echo "hardening: all ${#programs[@]} programs and ${#plugins[@]} plug-ins pass"

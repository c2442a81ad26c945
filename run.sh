#!/usr/bin/env bash
# Installs what is missing, builds, and starts filehub from its run directory.
# With a display (DISPLAY or WAYLAND_DISPLAY) the window opens there; without one it
# is served on Qt's VNC platform at 127.0.0.1:${VNC_PORT:-5900}.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh deps/build.txt

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" -j"$(nproc)" --target filehub_run

cd "$build_dir/run"
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  port=${VNC_PORT:-5900}
  export QT_QPA_PLATFORM="vnc:size=320x480:addr=127.0.0.1:port=$port"
  echo "No display found: filehub is served over VNC."
  echo "Connect a VNC viewer to 127.0.0.1:$port (for example: vncviewer 127.0.0.1::$port)."
fi
exec ./filehub

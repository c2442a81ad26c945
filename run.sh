#!/usr/bin/env bash
# Installs what is missing, builds, and starts filehub from its run directory.
#   QT_QPA_PLATFORM set (e.g. linuxfb or eglfs on the board): used as it is.
#   DISPLAY or WAYLAND_DISPLAY set: the window opens there.
#   Neither: the window is served over VNC on 127.0.0.1:${VNC_PORT:-5900} only.
#   BUILD_DIR: build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

# What the build needs: the tool chain and Qt, and the icon themes the pictures are
# made from. The other lists in deps/ are for the test suite only.
scripts/install-deps.sh deps/build.txt deps/foundation.txt

build_dir=${BUILD_DIR:-build}
cmake --preset default -B "$build_dir"
cmake --build "$build_dir" -j"$(nproc)" --target filehub_run

cd "$build_dir/run"
if [ -n "${QT_QPA_PLATFORM:-}" ] || [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./filehub
fi

# Qt's own VNC platform listens on every address, so a VNC X server bound to the
# loopback interface carries the window instead.
"$root/scripts/install-deps.sh" "$root/deps/run-without-display.list"
port=${VNC_PORT:-5900}
ready=$(mktemp -u)
mkfifo "$ready"
Xtigervnc -displayfd 3 -interface 127.0.0.1 -localhost -rfbport "$port" \
  -SecurityTypes None -geometry 320x480 -depth 24 -AlwaysShared 3>"$ready" &
server=$!
trap 'kill "$server" 2>/dev/null; rm -f "$ready"' EXIT
# The server writes its display number once it accepts connections.
if ! read -r display <"$ready"; then
  echo "The VNC server did not start (is port $port free?)." >&2
  exit 1
fi
echo "No display found: filehub is served over VNC on 127.0.0.1:$port."
echo "Connect a VNC viewer to it, for example: vncviewer 127.0.0.1::$port"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb ./filehub

#!/usr/bin/env bash
# Runs a command with an X display. When DISPLAY is unset, starts a private Xvfb server and a
# window manager (matchbox-window-manager) for the command's lifetime, and stops both after.
set -uo pipefail

if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

for tool in Xvfb matchbox-window-manager; do
    command -v "$tool" >/dev/null || { echo "with-display: $tool is not installed" >&2; exit 1; }
done

# Pick a display number nobody uses.
number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done

Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$number" ] && break
    sleep 0.05
done
export DISPLAY=":$number"

matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!
sleep 0.3

"$@"

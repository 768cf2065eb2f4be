#!/usr/bin/env bash
# Refreshes docs/editor.png: builds the release preset, opens the plug-in's editor view in a
# real X11 window through the VST 3 interfaces (on a private Xvfb display when DISPLAY is
# unset) and saves what the screen shows.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$(quillmere_root)
cd "$root"

quillmere_ensure_packages "${QUILLMERE_BUILD_PACKAGES[@]}" $(quillmere_packages display)

quillmere_configure release
cmake --build --preset release -j "$(quillmere_jobs)" --target quillmere_editor_window_tests

mkdir -p docs
QUILLMERE_EDITOR_SCREENSHOT="$root/docs/editor.png" tests/support/with-display.sh \
    build/release/tests/quillmere_editor_window_tests --gtest_filter='*ShowsTheFixedWindow*'
echo "wrote docs/editor.png"

#!/usr/bin/env bash
# The end-to-end run of the program's desk under a real X server: Xvfb at
# 1366 x 768 (the smallest screen the windows must fit), the test
# XvfbEndToEndTest of the Debug build with Qt's xcb platform. Its
# screenshots go to the artefacts with the others. Run by scripts/test.sh
# after the suite; needs a built build/debug.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps xvfb
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY="$display" QT_QPA_PLATFORM=xcb LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" timeout 600 \
    build/debug/tests/app/shell/app_shell_tests --gtest_filter='XvfbEndToEndTest.*'

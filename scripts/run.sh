#!/usr/bin/env bash
# Builds the program, quarvel, in Release and starts it; arguments are
# passed on to it (--init, --version). Without a display (neither DISPLAY
# nor WAYLAND_DISPLAY) and without arguments it runs "quarvel --init", which
# creates or opens the data folder, the settings and the database without
# windows, and says how to start the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps

vrd_ccache_env
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRD_BUILD_TESTS=OFF \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/release -j "$(vrd_jobs)" --target quarvel vrdtool
program=build/release/app/program/quarvel
if (($# == 0)) && [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    "$program" --init
    echo "No display: the desktop program needs one. Start it from a graphical session with" >&2
    echo "  bash scripts/run.sh     (or $program)" >&2
    exit 0
fi
exec "$program" "$@"

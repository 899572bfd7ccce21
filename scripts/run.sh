#!/usr/bin/env bash
# Builds in Release and starts the program's main job. The front-office
# application is not built yet, so this starts the engine's tool, vrdtool;
# arguments are passed on to it (without any, it lists its subcommands).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRD_BUILD_TESTS=OFF \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/release -j "$(vrd_jobs)" --target vrdtool
if (($# == 0)); then set -- --help; fi
exec build/release/tools/vrdtool/vrdtool "$@"

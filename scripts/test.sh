#!/usr/bin/env bash
# Checks the layer order of the includes, builds the whole project in Debug
# with AddressSanitizer and UndefinedBehaviorSanitizer, the benchmarks
# included so that one that no longer builds fails here, then runs every test
# with CTest, then the
# sqllogictest step (scripts/slt.sh) on a Release vrdtool.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps "${VRD_TEST_PACKAGES[@]}"
bash scripts/layers.sh

vrd_ccache_env
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DVRD_SANITIZE=ON -DVRD_WERROR=ON -DVRD_BUILD_TESTS=ON -DVRD_BUILD_BENCH=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/debug -j "$(vrd_jobs)"
ctest --test-dir build/debug --output-on-failure -j "$(vrd_jobs)"
bash scripts/slt.sh

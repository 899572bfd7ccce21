#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (arguments go to each
# benchmark program, e.g. --benchmark_filter=Compare).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps

vrd_ccache_env
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRD_BUILD_TESTS=OFF -DVRD_BUILD_BENCH=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/bench -j "$(vrd_jobs)"
for b in build/bench/bench/bench_*; do
    [[ -x "$b" ]] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done

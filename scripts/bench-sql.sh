#!/usr/bin/env bash
# Builds the SQL workloads program in Release (its own build folder) and
# runs it: our engine beside SQLite on hotel-shaped rows. Options go to the
# program: --rows N (100000), --runs K (5), --dir PATH (a new folder in
# $TMPDIR, removed afterwards). Exits non-zero when any result differs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps

vrd_ccache_env
cmake -S . -B build/bench-sql -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRD_BUILD_TESTS=OFF -DVRD_BUILD_BENCH=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/bench-sql -j "$(vrd_jobs)" --target sql_workloads
exec build/bench-sql/bench/sql_workloads "$@"

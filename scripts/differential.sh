#!/usr/bin/env bash
# Builds the SQL tests in Release and runs the differential tests over many
# random cases: the operator trees against a brute-force model, and random
# queries against SQLite.
#   scripts/differential.sh [CASES] [SEED]
# CASES is the number of cases per test and storage (default 5000), and the
# number of random SQLite queries per storage (in batches of 25 over fresh
# tables of up to VRD_SQL_DIFF_ROWS rows, default 60); SEED replays a run (a
# random one otherwise). A failure prints its seed and case number;
# VRD_DIFF_CASE=N (VRD_SQL_DIFF_CASE=N) with the same seed runs that case
# alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps "${VRD_TEST_PACKAGES[@]}"

vrd_ccache_env
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRD_BUILD_TESTS=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/release -j "$(vrd_jobs)" --target sql_tests
export VRD_DIFF_CASES="${1:-${VRD_DIFF_CASES:-5000}}"
export VRD_SQL_DIFF_CASES="${VRD_SQL_DIFF_CASES:-$(((VRD_DIFF_CASES + 24) / 25))}"
export VRD_SQL_DIFF_ROWS="${VRD_SQL_DIFF_ROWS:-60}"
if (($# >= 2)); then
    export VRD_DIFF_SEED="$2"
    export VRD_SQL_DIFF_SEED="$2"
fi
exec build/release/tests/engine/sql/sql_tests --gtest_filter='*DifferentialTest*'

#!/usr/bin/env bash
# Runs N rounds (default 1000) of the multi-writer kill workload on a
# Release build, plain and encrypted: in each round two to four writer
# processes commit transactions over two tables (MEMO values of several
# pages, a counter row per writer) and each is killed at a random write,
# size change or sync of its own while the others go on; after every round
# each writer's acknowledged commits are compared with the file, COUNT(*)
# with the rows, and the file is checked (tests/engine/sql/session/
# multi_writer_kill_test.cpp). A second argument seeds the run (default:
# the time).
#   bash scripts/multi-writer-loop.sh 1000
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps "${VRD_TEST_PACKAGES[@]}"

rounds="${1:-1000}"
seed="${2:-$(date +%s)}"
vrd_ccache_env
cmake -S . -B build/crash -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRD_BUILD_TESTS=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/crash -j "$(vrd_jobs)" --target sql_tests vrd_engine_helper vrdtool
echo "== $rounds rounds of killed writers, plain and encrypted (seed $seed)"
start=$(date +%s)
VRD_WRITER_ROUNDS="$rounds" VRD_WRITER_SEED="$seed" \
    build/crash/tests/engine/sql/sql_tests --gtest_filter='MultiWriterKill.*' --gtest_brief=1
echo "== done in $(( $(date +%s) - start )) s"

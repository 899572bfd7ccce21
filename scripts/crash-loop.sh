#!/usr/bin/env bash
# Runs N random crash points (default 1000) of each crash workload on a
# Release build: every one kills a helper process at a random write, size
# change or sync, of the page-level workload (commits of pages), of the
# table-level one (inserts, updates, deletes and transactions of a table,
# long ones among them; a tenth as many power losses in-process besides)
# and of the rebuild (a repair, then a change of settings, also killed at
# renames; its fixed points around the renames run too), and checks the
# reopened file. A second argument seeds the choice of points (default: the
# time); a third picks one workload (pages, tables or rebuild).
#   bash scripts/crash-loop.sh 10000
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps "${VRD_TEST_PACKAGES[@]}"

runs="${1:-1000}"
seed="${2:-$(date +%s)}"
only="${3:-}"
vrd_ccache_env
cmake -S . -B build/crash -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRD_BUILD_TESTS=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
case "$only" in
    "") targets=(storage_tests sql_tests) ;;
    rebuild) targets=(sql_tests) ;;
    pages | tables) targets=(storage_tests) ;;
    *) echo "unknown workload: $only (pages, tables or rebuild)" >&2; exit 2 ;;
esac
cmake --build build/crash -j "$(vrd_jobs)" --target "${targets[@]}" vrd_engine_helper
for workload in pages tables rebuild; do
    [[ -z "$only" || "$only" == "$workload" ]] || continue
    tests=build/crash/tests/engine/storage/storage_tests
    case "$workload" in
        pages) filter='PageCrashKill.RandomKills' ;;
        tables) filter='TableCrash.*' ;;
        rebuild) filter='RebuildCrash.TheFileSurvivesAKillAtAnyCall'
                 tests=build/crash/tests/engine/sql/sql_tests ;;
    esac
    echo "== $runs random kills of the $workload workload (seed $seed)"
    start=$(date +%s)
    VRD_CRASH_RUNS="$runs" VRD_CRASH_POWER="$(( runs / 10 ))" VRD_CRASH_SEED="$seed" \
        "$tests" --gtest_filter="$filter" --gtest_brief=1
    echo "== $workload done in $(( $(date +%s) - start )) s"
done

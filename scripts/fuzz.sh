#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
#   scripts/fuzz.sh                 lists the targets
#   scripts/fuzz.sh NAME [SECONDS]  fuzzes tests/fuzz/fuzz_NAME.cpp (default 300 s)
# New corpus entries go to build/fuzz/corpus/NAME; an input that fails is
# written to tests/fuzz/regressions/NAME/, where the test suite replays it.
# tests/fuzz/NAME.dict, when present, is the target's dictionary.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vrd_install_deps clang libclang-rt-14-dev

if (($# == 0)); then
    ls tests/fuzz/fuzz_*.cpp 2>/dev/null | sed 's|.*/fuzz_||; s|\.cpp$||'
    exit 0
fi
name=$1
seconds=${2:-300}
vrd_ccache_env
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVRD_BUILD_FUZZ=ON -DVRD_BUILD_TESTS=OFF \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/fuzz -j "$(vrd_jobs)" --target "fuzz_$name"
mkdir -p "build/fuzz/corpus/$name" "tests/fuzz/regressions/$name"
seeds=()
[[ -d "tests/fuzz/corpus/$name" ]] && seeds+=("tests/fuzz/corpus/$name")
# A target's dictionary of words, when it has one.
options=()
[[ -f "tests/fuzz/$name.dict" ]] && options+=("-dict=tests/fuzz/$name.dict")
exec "build/fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" \
     -artifact_prefix="tests/fuzz/regressions/$name/" "build/fuzz/corpus/$name" "${seeds[@]}"

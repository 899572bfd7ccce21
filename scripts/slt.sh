#!/usr/bin/env bash
# Runs the public sqllogictest scripts select1.test to select5.test through a
# Release vrdtool and fails when a file's passed count falls below its floor
# in tests/slt/floors.txt.
# The scripts are read from ../shared/slt/ beside the project; when that
# folder is absent the step says so and passes.
#
# A record that runs past the per-record timeout ends the tool (engine work
# cannot be cancelled); the file is then resumed at the next record with
# --from-line and the tallies are summed. A resumed run that times out again
# at or before its start line (a statement replayed to rebuild the database)
# would loop: the rest of that file is counted as not run and the step fails.
# After VRD_SLT_MAX_TIMEOUTS timeouts the rest of a file is not run either
# (said, not a failure): every resume replays the file's statements first.
#
# Environment:
#   VRD_SLT_DIR      the folder of the scripts (default ../shared/slt)
#   VRD_SLT_TIMEOUT  seconds per record (default 5)
#   VRD_SLT_MAX_TIMEOUTS  timed-out records per file after which the rest of
#                    the file is not run (default 10)
#   VRD_SLT_TOOL     a vrdtool to use instead of building one
#   VRD_SLT_FLOORS   the floors file (default tests/slt/floors.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)

slt_dir=${VRD_SLT_DIR:-$project/../shared/slt}
timeout=${VRD_SLT_TIMEOUT:-5}
max_timeouts=${VRD_SLT_MAX_TIMEOUTS:-10}
floors=${VRD_SLT_FLOORS:-$project/tests/slt/floors.txt}
files=(select1.test select2.test select3.test select4.test select5.test)

tool=${VRD_SLT_TOOL:-}
if [ -z "$tool" ]; then
    source scripts/deps.sh
    vrd_install_deps
    vrd_ccache_env
    cmake -S . -B build/slt -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRD_BUILD_TESTS=OFF -DVRD_BUILD_BENCH=OFF \
          -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
    if ! cmake --build build/slt -j "$(vrd_jobs)" --target vrdtool >build/slt/build.log 2>&1; then
        grep -v '^\[' build/slt/build.log | tail -40 >&2
        echo "slt: the Release build failed (build/slt/build.log)" >&2
        exit 1
    fi
    tool=$project/build/slt/tools/vrdtool/vrdtool
fi

if [ ! -d "$slt_dir" ]; then
    echo "slt: no folder $slt_dir, the sqllogictest step is skipped"
    exit 0
fi

# The floors: "FILE COUNT" lines, # comments.
declare -A floor
while read -r name count _; do
    [[ $name == \#* || -z $name ]] && continue
    floor[$name]=$count
done < "$floors"

status=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT

for file in "${files[@]}"; do
    path=$slt_dir/$file
    if [ ! -f "$path" ]; then
        echo "slt: $file: missing from $slt_dir" >&2
        status=1
        continue
    fi
    passed=0 failed=0 precedence=0 timeouts=0 runs=0 from=1 complete=1
    start=$SECONDS
    while :; do
        args=("$path" --timeout "$timeout")
        if ((from > 1)); then args+=(--from-line "$from"); fi
        rc=0
        "$tool" slt "${args[@]}" >"$out" 2>&1 || rc=$?
        runs=$((runs + 1))
        # The tally is the last line; the precedence and timeout lines
        # come before it.
        mapfile -t lines < "$out"
        tally=${lines[-1]:-}
        p=0 line=
        for text in "${lines[@]}"; do
            if [[ $text =~ ^#\ precedence\ ([0-9]+)$ ]]; then p=${BASH_REMATCH[1]}; fi
            if [[ $text =~ ^failed\ at\ line\ ([0-9]+):\ timeout$ ]]; then line=${BASH_REMATCH[1]}; fi
        done
        if [[ ! $tally =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]] || ((rc != 0 && rc != 1 && rc != 3)); then
            echo "slt: $file: the run from line $from broke (exit $rc):" >&2
            printf '%s\n' "${lines[@]: -5}" >&2
            complete=0
            break
        fi
        passed=$((passed + BASH_REMATCH[1]))
        failed=$((failed + BASH_REMATCH[2]))
        precedence=$((precedence + p))
        ((rc == 3)) || break
        timeouts=$((timeouts + 1))
        if [ -z "$line" ]; then
            echo "slt: $file: exit 3 without a timed-out record in the run from line $from" >&2
            complete=0
            break
        fi
        if ((from > 1 && line <= from)); then
            echo "slt: $file: the run resumed at line $from timed out again at line $line;" \
                 "the rest of the file is counted as not run" >&2
            complete=0
            break
        fi
        from=$((line + 1))
        if ((timeouts >= max_timeouts)); then
            # Each resume replays the file's statements, seconds of work in
            # select5: the limit keeps the step within its budget.
            echo "$file: $timeouts records timed out, the limit; the rest from line $from is not run"
            break
        fi
    done
    summary="$file: $passed passed, $failed failed"
    ((precedence == 0)) || summary+=", precedence $precedence"
    ((timeouts == 0)) || summary+=", timeouts $timeouts"
    echo "$summary ($((SECONDS - start)) s, $runs run(s), timeout ${timeout} s)"

    if ((complete == 0)); then
        status=1
    fi
    least=${floor[$file]:-}
    if [[ ! $least =~ ^[0-9]+$ ]]; then
        echo "slt: $file: no floor in $floors" >&2
        status=1
    elif ((passed < least)); then
        echo "slt: $file: $passed passed, below its floor $least" >&2
        status=1
    elif ((passed > least)); then
        echo "slt: $file: $passed passed, above its floor $least: raise it in tests/slt/floors.txt"
    fi
done

if ((status != 0)); then
    echo "slt: FAILED" >&2
fi
exit "$status"

#!/usr/bin/env bash
# scripts/slt.sh over a small fake folder of scripts and a fake vrdtool:
# a timed-out record resumes its file at the next line with the tallies
# summed; a count below its floor fails, at or above it passes (above says
# so); a resumed run that times out again at or before its start stops with
# a failure; after the limit of timeouts the rest of a file is not run; an
# absent folder passes.
set -euo pipefail
source "$(dirname "$0")/script_test_lib.sh"

# The fake tool answers `slt FILE --timeout S [--from-line L]` with the
# output in FILE.L (L = 1 without --from-line) and the exit code in
# FILE.L.rc, and logs each call (builtins only: the test stays quick on a
# busy machine).
cat > "$work/vrdtool" <<'EOF'
#!/usr/bin/env bash
file=$2 from=1
shift 2
while (($#)); do
    case $1 in --from-line) from=$2; shift ;; esac
    shift
done
echo "${file##*/} from $from" >> "${file%/*}/calls"
while IFS= read -r line; do echo "$line"; done < "$file.$from"
read -r rc < "$file.$from.rc"
exit "$rc"
EOF
chmod +x "$work/vrdtool"

slt=$work/slt
mkdir "$slt"
answer() {  # FILE FROM RC LINES...
    local file=$1 from=$2 rc=$3
    shift 3
    touch "$slt/$file"
    printf '%s\n' "$@" > "$slt/$file.$from"
    echo "$rc" > "$slt/$file.$from.rc"
}
answer select1.test 1 0 "10 passed, 0 failed"
answer select2.test 1 1 "failed at line 7: values differ" "# precedence 1" "4 passed, 1 failed"
answer select3.test 1 0 "3 passed, 0 failed"
answer select4.test 1 0 "3 passed, 0 failed"
# Two timeouts, each resumed at the next line.
answer select5.test 1 3 "failed at line 40: timeout" "5 passed, 1 failed"
answer select5.test 41 3 "failed at line 90: timeout" "2 passed, 1 failed"
answer select5.test 91 1 "failed at line 95: values differ" "# precedence 2" "7 passed, 1 failed"

run() {  # FLOORS... (select1 to select5); the script's output in $work/out, its exit code echoed
    printf 'select%s.test %s\n' 1 "$1" 2 "$2" 3 "$3" 4 "$4" 5 "$5" > "$work/floors"
    rm -f "$slt/calls"
    local rc=0
    VRD_SLT_DIR=$slt VRD_SLT_TOOL=$work/vrdtool VRD_SLT_FLOORS=$work/floors VRD_SLT_TIMEOUT=1 \
        bash "$project/scripts/slt.sh" > "$work/out" 2>&1 || rc=$?
    echo "$rc"
}

# At the floors: passes, the sums and the resumes as expected.
[ "$(run 10 4 3 3 14)" = 0 ] || fail "at the floors: $(cat "$work/out")"
grep -q '^select2.test: 4 passed, 1 failed, precedence 1 (' "$work/out" || fail "select2 line: $(cat "$work/out")"
grep -q '^select5.test: 14 passed, 3 failed, precedence 2, timeouts 2 (.*3 run(s)' "$work/out" ||
    fail "select5 line: $(cat "$work/out")"
[ "$(grep '^select5' "$slt/calls" | tr '\n' '|')" = "select5.test from 1|select5.test from 41|select5.test from 91|" ] ||
    fail "resumes: $(cat "$slt/calls")"
if grep -q 'above its floor' "$work/out"; then fail "a count at its floor was called above it"; fi

# Above a floor: passes and says so; below one: fails and names it.
[ "$(run 10 4 3 2 14)" = 0 ] || fail "above a floor: $(cat "$work/out")"
grep -q 'select4.test: 3 passed, above its floor 2' "$work/out" || fail "no raise hint: $(cat "$work/out")"
[ "$(run 10 4 3 3 15)" = 1 ] || fail "below a floor passed: $(cat "$work/out")"
grep -q 'select5.test: 14 passed, below its floor 15' "$work/out" || fail "below: $(cat "$work/out")"

# The limit of timed-out records per file: the rest is not run, no failure.
export VRD_SLT_MAX_TIMEOUTS=2
[ "$(run 10 4 3 3 7)" = 0 ] || fail "at the timeout limit: $(cat "$work/out")"
grep -q '^select5.test: 2 records timed out, the limit; the rest from line 91 is not run' "$work/out" ||
    fail "limit: $(cat "$work/out")"
grep -q '^select5.test: 7 passed, 2 failed, timeouts 2 (' "$work/out" || fail "limit sums: $(cat "$work/out")"
unset VRD_SLT_MAX_TIMEOUTS

# A resumed run timing out again at or before its start line stops the file.
answer select5.test 41 3 "failed at line 12: timeout" "0 passed, 1 failed"
[ "$(run 10 4 3 3 5)" = 1 ] || fail "a repeated timeout passed: $(cat "$work/out")"
grep -q 'resumed at line 41 timed out again at line 12' "$work/out" || fail "repeat: $(cat "$work/out")"
[ "$(grep -c '^select5' "$slt/calls")" = 2 ] || fail "it went on after a repeated timeout: $(cat "$slt/calls")"

# A run that breaks (no tally line) fails the step.
answer select3.test 1 2 "usage: vrdtool slt ..."
[ "$(run 10 4 0 3 5)" = 1 ] || fail "a broken run passed: $(cat "$work/out")"
grep -q 'select3.test: the run from line 1 broke (exit 2)' "$work/out" || fail "broken: $(cat "$work/out")"

# No folder: says so and passes.
rc=0
VRD_SLT_DIR=$work/none VRD_SLT_TOOL=$work/vrdtool bash "$project/scripts/slt.sh" > "$work/out" 2>&1 || rc=$?
[ "$rc" = 0 ] || fail "an absent folder failed: $(cat "$work/out")"
grep -q "no folder $work/none" "$work/out" || fail "absent folder: $(cat "$work/out")"
echo "ok"

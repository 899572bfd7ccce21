#!/bin/sh
# Runs one scenario script in fresh temporary XDG folders (removed after)
# and keeps its transcript among the build's artefacts.
# Usage: run_scenario.sh RUNNER SCRIPT ARTEFACTS_DIR
set -u
runner=$1
script=$2
artifacts=$3
home=$(mktemp -d) || exit 2
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/data" "$home/tmp" "$artifacts" || exit 2
transcript="$artifacts/$(basename "$script" .txt).transcript"
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" TMPDIR="$home/tmp" \
    "$runner" "$script" >"$transcript" 2>&1
rc=$?
cat "$transcript"
exit $rc

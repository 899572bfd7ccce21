# Sourced by the script tests: the project folder, a temporary work folder
# removed on exit, and `fail`, which ends the test with its message.
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

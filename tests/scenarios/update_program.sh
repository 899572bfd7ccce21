#!/bin/sh
# The "new program" of the update scenario: it only notes how it was
# started, in the temporary folder.
marker="${TMPDIR:-/tmp}/update.marker"
printf '%s\n' "$*" >"$marker.tmp" && mv "$marker.tmp" "$marker"

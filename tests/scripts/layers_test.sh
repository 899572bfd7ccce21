#!/usr/bin/env bash
# The layer check passes on a tree that includes only downward and names the
# file and line of an include that runs upward or leaves the folder map.
set -euo pipefail
source "$(dirname "$0")/script_test_lib.sh"

mkdir -p "$work/docs" "$work/engine/core/base" "$work/engine/core/table" "$work/platform/rtl"
cp "$project/docs/ARCHITECTURE.md" "$work/docs/"
printf '#pragma once\n#include "platform/rtl/format.h"\n' > "$work/engine/core/base/exception.h"
printf '#pragma once\n' > "$work/platform/rtl/format.h"
printf '#include "engine/core/base/exception.h"\n#include "cursor.h"\n' > "$work/engine/core/table/cursor.cpp"
printf '#pragma once\n' > "$work/engine/core/table/cursor.h"

bash "$project/scripts/layers.sh" "$work" > "$work/out" || fail "a downward tree was rejected: $(cat "$work/out")"

# An upward include: the base folder reaching into the table folder.
printf '#pragma once\n#include "platform/rtl/format.h"\n#include "engine/core/table/cursor.h"\n' \
    > "$work/engine/core/base/exception.h"
if bash "$project/scripts/layers.sh" "$work" > "$work/out"; then fail "an upward include passed"; fi
grep -q '^engine/core/base/exception.h:3: includes "engine/core/table/cursor.h" from engine/core/table, which lies above engine/core/base$' \
    "$work/out" || fail "unexpected report: $(cat "$work/out")"

# An include from outside the folder map (test support in product code).
printf '#pragma once\n#include "tests/support/temp_dir.h"\n' > "$work/engine/core/base/exception.h"
if bash "$project/scripts/layers.sh" "$work" > "$work/out"; then fail "an include outside the map passed"; fi
grep -q '^engine/core/base/exception.h:2: includes "tests/support/temp_dir.h", which lies in no folder' \
    "$work/out" || fail "unexpected report: $(cat "$work/out")"

# Qt: a Widgets header in an application logic folder is refused, in its
# ui folder it passes; nothing under engine/ includes Qt at all.
printf '#pragma once\n' > "$work/engine/core/base/exception.h"
mkdir -p "$work/app/services/ui"
printf '#include <QString>\n#include <QWidget>\n' > "$work/app/services/texts.cpp"
printf '#include <QWidget>\n#include <QtWidgets/QDialog>\n' > "$work/app/services/ui/window.cpp"
if bash "$project/scripts/layers.sh" "$work" > "$work/out"; then fail "a Widgets header in a logic folder passed"; fi
grep -q '^app/services/texts.cpp:2: includes the Qt Widgets or Gui header <QWidget> in a logic folder' "$work/out" \
    || fail "unexpected report: $(cat "$work/out")"
[[ $(wc -l < "$work/out") -eq 1 ]] || fail "more than the logic folder was reported: $(cat "$work/out")"
printf '#include <QString>\n' > "$work/app/services/texts.cpp"
printf '#pragma once\n#include <QtCore/QString>\n' > "$work/engine/core/base/exception.h"
if bash "$project/scripts/layers.sh" "$work" > "$work/out"; then fail "a Qt header under engine/ passed"; fi
grep -q '^engine/core/base/exception.h:2: includes the Qt header <QtCore/QString>' "$work/out" \
    || fail "unexpected report: $(cat "$work/out")"
printf '#pragma once\n' > "$work/engine/core/base/exception.h"
bash "$project/scripts/layers.sh" "$work" > "$work/out" || fail "QtCore in a logic folder was rejected: $(cat "$work/out")"

# The real tree passes.
bash "$project/scripts/layers.sh" "$project" || fail "the project itself breaks the layer order"
echo "ok"

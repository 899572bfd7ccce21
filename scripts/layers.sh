#!/usr/bin/env bash
# Checks that product code includes only from its own folder or from folders
# below it.
#   scripts/layers.sh [ROOT]     (ROOT defaults to this checkout)
#
# The folder order is read from the "Folder map" table of
# ROOT/docs/ARCHITECTURE.md, lowest first; the table is the only place it is
# written. A file belongs to the longest listed folder that holds it. Every
# `#include "..."` of a file under platform/, engine/, app/ or tools/ must
# name a file of a listed folder at or below the file's own; an include
# without a slash is a file beside the includer. Violations are printed as
# FILE:LINE: message, and the script exits 1.
#
# Qt: nothing under platform/ or engine/ includes a Qt header, and the logic
# folders of the application (every app/ folder but a "ui" one and the
# program's app/program) include no Qt Widgets or Qt Gui header: their logic
# links QtCore at most. A Qt
# header is an angle include whose name starts with "Q"; it is a Widgets or
# Gui one when it names the QtWidgets/ or QtGui/ module, or when that
# module's include folder holds its name (found through pkg-config, else a
# list of the common ones).
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
map="$root/docs/ARCHITECTURE.md"
[[ -f "$map" ]] || { echo "layers: $map not found" >&2; exit 2; }

folders=$(awk '/^## Folder map/ { on = 1; next }
               /^## /           { on = 0 }
               on && /^\| `/    { match($0, /`[^`]+`/); print substr($0, RSTART + 1, RLENGTH - 2) }' "$map")
[[ -n "$folders" ]] || { echo "layers: no Folder map table in $map" >&2; exit 2; }

cd "$root"
dirs=()
for d in platform engine app tools; do [[ -d "$d" ]] && dirs+=("$d"); done
((${#dirs[@]})) || exit 0
files=$(find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)
[[ -n "$files" ]] || exit 0

qtGuiHeaders=""
qtInclude=$(pkg-config --variable=includedir Qt6Widgets 2>/dev/null || true)
if [[ -n "$qtInclude" && -d "$qtInclude/QtWidgets" ]]; then
    qtGuiHeaders=$(ls "$qtInclude/QtWidgets" "$qtInclude/QtGui" 2>/dev/null | grep '^Q[A-Za-z0-9]*$' || true)
fi
if [[ -z "$qtGuiHeaders" ]]; then
    qtGuiHeaders=$(printf '%s\n' QApplication QWidget QDialog QMainWindow QMessageBox QLabel QPushButton QLineEdit \
        QComboBox QProgressBar QStatusBar QMenu QMenuBar QAction QLayout QVBoxLayout QHBoxLayout QGridLayout \
        QTableView QTreeView QListView QFileDialog QInputDialog QCheckBox QRadioButton QGroupBox QScrollArea \
        QToolButton QFrame QSpinBox QDateEdit QCalendarWidget QTabWidget QGuiApplication QColor QImage QPixmap \
        QIcon QFont QPainter QCursor QPalette QKeyEvent QMouseEvent)
fi

# shellcheck disable=SC2086
awk -v folderList="$folders" -v qtGuiList="$qtGuiHeaders" '
function folderOf(path,    i, best, bestLen) {
    best = 0; bestLen = 0
    for (i = 1; i <= n; ++i) {
        if ((path == folder[i] || index(path, folder[i] "/") == 1) && length(folder[i]) > bestLen) {
            best = i; bestLen = length(folder[i])
        }
    }
    return best
}
BEGIN {
    n = split(folderList, folder, "\n")
    m = split(qtGuiList, guiName, "\n")
    for (i = 1; i <= m; ++i) if (guiName[i] != "") isGui[guiName[i]] = 1
    bad = 0
}
FNR == 1 {
    own = folderOf(FILENAME)
    if (own == 0) {
        printf "%s:1: the file lies in no folder of the folder map in docs/ARCHITECTURE.md\n", FILENAME
        bad = 1
    }
    dir = FILENAME; sub(/\/[^\/]*$/, "", dir)
}
/^[ \t]*#[ \t]*include[ \t]*<Q/ {
    header = $0
    sub(/^[^<]*</, "", header); sub(/>.*$/, "", header)
    module = ""
    if (index(header, "/") > 0) { module = header; sub(/\/.*$/, "", module) }
    base = header; sub(/^.*\//, "", base); sub(/\.h$/, "", base)
    engineSide = (index(FILENAME, "platform/") == 1 || index(FILENAME, "engine/") == 1)
    uiFolder = (FILENAME ~ /(^|\/)ui\// || index(FILENAME, "app/program/") == 1)
    if (engineSide) {
        printf "%s:%d: includes the Qt header <%s>; nothing under platform/ or engine/ uses Qt\n", FILENAME, FNR, header
        bad = 1
    } else if (index(FILENAME, "app/") == 1 && !uiFolder &&
               (module == "QtWidgets" || module == "QtGui" || (module == "" && (base in isGui)))) {
        printf "%s:%d: includes the Qt Widgets or Gui header <%s> in a logic folder; windows belong in a ui folder\n", FILENAME, FNR, header
        bad = 1
    }
}
own != 0 && /^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    if (index(target, "/") == 0) target = dir "/" target
    other = folderOf(target)
    if (other == 0) {
        printf "%s:%d: includes \"%s\", which lies in no folder of the folder map\n", FILENAME, FNR, target
        bad = 1
    } else if (other > own) {
        printf "%s:%d: includes \"%s\" from %s, which lies above %s\n", FILENAME, FNR, target, folder[other], folder[own]
        bad = 1
    }
}
END { exit bad }
' $files

#!/usr/bin/env bash
# Collects the texts marked for translation into the program's catalogues
# app/res/lang/orvix_<area>_<language>.ts with lupdate: new texts come in
# unfinished, translations already made stay, texts gone from the sources
# are dropped. Each area has its own pair of catalogues, so that work on one
# area does not touch another's files. Translate with Qt Linguist or any
# editor, then build: lrelease makes the .qm files beside the program.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=$(command -v /usr/lib/qt6/bin/lupdate || command -v lupdate)

# area: source folders and files (the chassis dialogs of app/main are the
# chassis area's).
chassis_main=(app/main/select_config.cpp app/main/remap_dialog.cpp app/main/reserve_dialog.cpp
  app/main/chassis_pages.cpp app/main/chassis_dialogs.h)
shell_sources() {
  find app/shell app/pages app/testpages app/main app/res app/runner -name '*.cpp' -o -name '*.h' |
    grep -v -F -x "${chassis_main[@]/#/-e}" | sort
}
declare -A areas=(
  [shell]="$(shell_sources | tr '\n' ' ')"
  [results]="app/results"
  [chassis]="${chassis_main[*]} app/chassis"
)

for area in "${!areas[@]}"; do
  # shellcheck disable=SC2086
  "$lupdate" -silent -no-obsolete -locations none -extensions cpp,h \
    -tr-function-alias QT_TRANSLATE_NOOP+=TrText ${areas[$area]} \
    -ts "app/res/lang/orvix_${area}_zh_CN.ts" "app/res/lang/orvix_${area}_ja.ts"
done

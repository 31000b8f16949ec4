#!/bin/sh
# Makes the comma-decimal locale de_DE.UTF-8 with localedef in FOLDER (for
# LOCPATH), once: a finished locale is kept. Written beside and moved into
# place, so that test programs that race for it never see half a locale.
# Always ends with status 0: a test that finds no locale says why it skips.
folder="$1"
[ -f "$folder/de_DE.UTF-8/LC_NUMERIC" ] && exit 0
command -v localedef >/dev/null 2>&1 || exit 0
mkdir -p "$folder" || exit 0
work=$(mktemp -d "$folder/.making.XXXXXX") || exit 0
# localedef warns (status 1) about some sources and still writes the locale.
localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8" >/dev/null 2>&1
if [ -f "$work/de_DE.UTF-8/LC_NUMERIC" ] && [ ! -e "$folder/de_DE.UTF-8" ]; then
  mv "$work/de_DE.UTF-8" "$folder/" 2>/dev/null
fi
rm -rf "$work"
exit 0

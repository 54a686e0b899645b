#!/bin/sh
# Puts Wine's own fonts (Debian's fonts-wine) into $WINEPREFIX's Fonts folder. This Wine
# does not find them where the package installs them, so a prefix without them draws
# dialogs in a stand-in face and the caption buttons, which are Marlett glyphs, as the
# letters "0 1 r". Quick and quiet when they are there already.
set -eu
: "${WINEPREFIX:?set WINEPREFIX}"
src=/usr/share/wine/fonts
dst="$WINEPREFIX/drive_c/windows/Fonts"
[ -f "$src/marlett.ttf" ] || { echo "no $src/marlett.ttf: install fonts-wine" >&2; exit 1; }
mkdir -p "$dst"
for font in "$src"/*.ttf "$src"/*.fon; do
  [ -e "$dst/${font##*/}" ] || cp "$font" "$dst/"
done

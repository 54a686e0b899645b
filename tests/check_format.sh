#!/bin/sh
# Every C++ source follows the repository's .clang-format; clang-format names the
# places that do not.
set -eu
cd "$1"
find app bench coord dialogs dupes protocol settings share tests tools util window \
     \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 -P "$(nproc)" -n 8 clang-format --dry-run -Werror
echo "format: ok"

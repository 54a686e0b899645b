#!/bin/sh
# Only files named *_win.* and the Win32-only folders (app, dialogs, window) may include
# <windows.h>; everything else is the portable core and must build natively.
set -eu
cd "$1"
bad=$(grep -rlE '#\s*include\s*[<"](windows|winuser|winbase)\.h[>"]' \
        --include='*.h' --include='*.cpp' --include='*.hpp' \
        util protocol dupes settings coord tests bench tools 2>/dev/null \
      | grep -vE '_win\.(h|cpp)$|^tests/.*_win_test\.cpp$|^tests/(app|window|dialogs)/' || true)
if [ -n "$bad" ]; then
  echo "these portable files include <windows.h>:"
  echo "$bad"
  exit 1
fi
echo "platform seam: ok"

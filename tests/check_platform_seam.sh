#!/bin/sh
# The platform seam and the folder order, checked over every C++ source and resource
# script of the tree given as $1 (the repository, or a test tree laid out like it).
#
# Platform rule: only files named *_win.* (*_win_test.* for tests) and the Win32-only
# folders app/, dialogs/ and window/ (and their test folders) may reach a Win32 header,
# whether directly, through the wrapper util/win32.h or through any header that includes
# either, followed as deep as it goes. <windows.h> itself is included by the wrapper only.
#
# Folder order: a file in one folder includes only headers of its own folder or of the
# folders before it in Order; tests/ and bench/ are on top. A source folder that is not in
# the order fails, so a new folder has to be given its place here.
set -eu
cd "$1"

Order="util protocol redis dupes settings share window dialogs coord app tools"
Top="tests bench"
Wrapper="util/win32.h"
# The test of this check keeps its trees here; they break the rules on purpose.
Fixture="tests/seam_fixture"

# The build adds the folders in the same order (HARVEX_FOLDERS in CMakeLists.txt).
if [ -f CMakeLists.txt ]; then
  built=$(sed -n 's/^set(HARVEX_FOLDERS \(.*\))$/\1/p' CMakeLists.txt)
  if [ -n "$built" ] && [ "$built" != "$Order" ]; then
    echo "order: CMakeLists.txt builds the folders as \"$built\", this check has \"$Order\""
    exit 1
  fi
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT
for dir in */; do
  dir=${dir%/}
  case $dir in build*) continue ;; esac
  [ -f "$dir/CMakeCache.txt" ] && continue
  find "$dir" -path "$Fixture" -prune -o -type f \
       \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' -o -name '*.rc' \) \
       -print
done | sort >"$list"

awk -v order="$Order" -v top="$Top" -v wrapper="$Wrapper" '
function folder(path) { return substr(path, 1, index(path, "/") - 1) }
function dirname(path) { sub(/\/[^\/]*$/, "", path); return path }
function basename(path) { sub(/^.*\//, "", path); return path }
# Win32 SDK and Microsoft C runtime headers; the portable core includes none of them.
function platform(header) {
  header = tolower(header)
  return header ~ /^(windows|windowsx|win[a-z0-9]*|commctrl|commdlg|shellapi|shlobj|shlwapi|objbase|ole2|oleauto|sddl|aclapi|accctrl|tlhelp32|psapi|dbghelp|mmsystem|richedit|lm[a-z]*|ws2[a-z0-9]*|mswsock|iphlpapi|userenv|setupapi|dwmapi|uxtheme|io|direct|process|conio)\.h$/
}
function win32_file(path,   parts, n) {
  if (basename(path) ~ /_win(_test)?\.[a-z]+$/) return 1
  n = split(path, parts, "/")
  if (parts[1] ~ /^(app|dialogs|window)$/) return 1
  if ((parts[1] == "tests" || parts[1] == "bench") && n > 2 && parts[2] ~ /^(app|dialogs|window)$/) return 1
  return 0
}
function resolve(from, name,   near) {
  near = dirname(from) "/" name
  while (near ~ /\/\.\//) sub(/\/\.\//, "/", near)
  if (near in known) return near
  if (name in known) return name
  return ""
}
function fail(text) { print text; bad++ }
BEGIN {
  n = split(order, names, " ")
  for (i = 1; i <= n; i++) rank[names[i]] = i
  m = split(top, names, " ")
  for (i = 1; i <= m; i++) rank[names[i]] = n + 1
}
NR == FNR { known[$0] = 1; files[++count] = $0; next }
END {
  for (i = 1; i <= count; i++) {
    f = files[i]
    if (!(folder(f) in rank)) {
      fail("folder: " f " is in " folder(f) "/, which has no place in the folder order")
    }
    while ((getline line < f) > 0) {
      if (line !~ /^[ \t]*#[ \t]*include[ \t]*[<"]/) continue
      sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
      quoted = substr(line, 1, 1) == "\""
      name = substr(line, 2)
      sub(/[>"].*$/, "", name)
      target = quoted ? resolve(f, name) : ""
      if (target != "") {
        edges++; edgeFrom[edges] = f; edgeTo[edges] = target
        continue
      }
      if (!platform(name)) continue
      if (!(f in reach)) { reach[f] = 1; via[f] = "<" name ">" }
      if (tolower(name) == "windows.h" && f != wrapper) {
        fail("wrapper: " f " includes <windows.h> itself; include " wrapper " instead")
      }
    }
    close(f)
  }
  # A file reaches the platform when anything it includes does.
  do {
    changed = 0
    for (e = 1; e <= edges; e++) {
      if ((edgeTo[e] in reach) && !(edgeFrom[e] in reach)) {
        reach[edgeFrom[e]] = 1; via[edgeFrom[e]] = edgeTo[e]; changed = 1
      }
    }
  } while (changed)
  for (i = 1; i <= count; i++) {
    f = files[i]
    if (!(f in reach) || win32_file(f) || f == wrapper) continue
    chain = f
    for (g = f; g in via; g = via[g]) chain = chain " -> " via[g]
    fail("platform: portable " chain)
  }
  for (e = 1; e <= edges; e++) {
    a = folder(edgeFrom[e]); b = folder(edgeTo[e])
    if ((a in rank) && (b in rank) && rank[b] > rank[a]) {
      fail("order: " edgeFrom[e] " (" a "/) includes " edgeTo[e] " (" b "/, above it)")
    }
  }
  if (bad) {
    print bad " place(s) break the platform seam or the folder order"
    exit 1
  }
  print "platform seam and folder order: ok (" count " files)"
}
' "$list"

# Sourced by the sharing scripts: copy_prefix FROM TO copies a Wine prefix that other
# programs may be using. A file that goes while it is copied (a settings file being
# replaced) makes the copy start again, five times at most; a settings file left half
# replaced is dropped from the copy.
copy_prefix() {  # from, to
  for _ in 1 2 3 4 5; do
    rm -rf "$2"
    cp -a "$1" "$2" 2>/dev/null && break
  done
  [ -d "$2/drive_c/windows" ] && rm -f "$2/drive_c/windows/kvncoord.ini.new"
}

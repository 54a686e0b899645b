# The Wine programs of a Wine prefix ($WINEPREFIX), as Linux sees them: sourced by
# tools/run.sh and tools/run_serve.sh. Nothing here starts Wine, which would start the
# prefix's desktop on whatever display the caller has.

# A Wine process names its prefix in WINEPREFIX, or else it is ~/.wine of its HOME.
# wine_programs prints one line a program:
#   LINUX_PID NAME DISPLAY("-" for none) KIND(coordinator, desktop, service or program)
wine_programs() {
  local proc pid arg0 name var prefix phome display loader kind
  local -a cmd env
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    mapfile -d '' -t cmd 2>/dev/null <"$proc/cmdline" || continue
    [ ${#cmd[@]} -gt 0 ] || continue
    arg0=${cmd[0]//\\//}
    name=${arg0##*/}
    case ${name,,} in *.exe) ;; *) continue ;; esac
    mapfile -d '' -t env 2>/dev/null <"$proc/environ" || continue
    prefix="" phome="" display="-" loader=""
    for var in "${env[@]}"; do
      case $var in
        WINEPREFIX=*) prefix=${var#WINEPREFIX=} ;;
        HOME=*) phome=${var#HOME=} ;;
        DISPLAY=?*) display=${var#DISPLAY=} ;;
        WINELOADER=*) loader=1 ;;
      esac
    done
    [ -n "$loader" ] || continue
    [ -n "$prefix" ] || prefix="$phome/.wine"
    prefix=$(cd "$proc/cwd" 2>/dev/null && realpath -m "$prefix" 2>/dev/null) || continue
    [ "$prefix" = "$WINEPREFIX" ] || continue
    case ${name,,} in
      coordinator.exe) kind=coordinator ;;
      explorer.exe) [[ " ${cmd[*]} " == *" /desktop"* ]] && kind=desktop || kind=program ;;
      services.exe|winedevice.exe|plugplay.exe|svchost.exe|rpcss.exe|conhost.exe|\
      wineboot.exe|winemenubuilder.exe) kind=service ;;
      *) kind=program ;;
    esac
    echo "$pid $name $display $kind"
  done
}
# Whether the prefix's server runs: its working directory is named after the prefix.
wine_runs() {
  [ -d "$WINEPREFIX" ] || return 1
  local id proc
  id=$(printf 'server-%x-%x' $(stat -L -c '%d %i' "$WINEPREFIX"))
  for proc in /proc/[0-9]*; do
    case $(readlink "$proc/cwd" 2>/dev/null) in */"$id") return 0 ;; esac
  done
  return 1
}
# "harvex.exe (Linux process 123, no display), ..." for the programs of a kind (from the
# lines of wine_programs); for kind "program" with none, what keeps Wine.
describe() {
  awk -v kind="$1" '$4 == kind {
      printf "%s%s (Linux process %s, %s)", n++ ? ", " : "", $2, $1,
             $3 == "-" ? "no display" : "display " $3 }
    END { if (!n && kind == "program")
            printf "none but Wine'"'"'s own services, which end a few seconds after the last program" }' <<<"$2"
}
# The display of the prefix's desktop: "-" for none, empty when no desktop runs.
desktop_display() {
  awk '$4 == "desktop" { print $3; exit }' <<<"$1"
}
# The prefix's display driver setting, "" when it has none of its own.
graphics_setting() {
  awk '/^\[Software\\\\Wine\\\\Drivers\]/ { in_drivers = 1; next }
       /^\[/ { in_drivers = 0 }
       in_drivers && /^"Graphics"=/ { sub(/^"Graphics"="/, ""); sub(/"$/, ""); print }' \
    "$WINEPREFIX/user.reg" 2>/dev/null
}

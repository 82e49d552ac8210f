#!/usr/bin/env bash
# sheets-x11.sh BIN ROOT SHOTS, on an X server of its own: "printer-settings --preferences" and
# "--properties" of BIN open the printer's sheets in a fresh machine root ROOT, as a print
# dialog opens them, and close by keys: Printing Preferences changed to landscape by its
# letter and closed by Enter ends with 0 and the orientation is stored; changed back and
# closed by Escape it ends with 1 and nothing is stored; Printer Properties ends with 0 on
# OK and 1 on Escape. Writes a screenshot of each sheet into SHOTS.
set -eu
bin=$1 root=$2 shots=$3
e2e="$(dirname "$0")/../../document/tests/e2e"
. "$e2e/fresh-root.sh"
. "$e2e/install-printer.sh"
. "$e2e/x11-windows.sh"

fail() {
  echo "sheets-x11: $*" >&2
  show_logs "$root"/*.log
  exit 1
}
# Waits up to a minute until the window $1 shows more than one colour and writes it to $2.
shot() {
  _end=$(($(date +%s) + 60))
  until "$bin/window-shot" --painted "$1" "$2" 2>/dev/null; do
    [ "$(date +%s)" -lt $_end ] || fail "the sheet was not painted within a minute"
    sleep 0.2
  done
}
orientation() { "$bin/printer-settings" "$printer" | sed -n 's/^Orientation //p'; }

fresh_root
mkdir -p "$shots"
install_printer "$bin"
"$bin/printer-settings" "$printer" Orientation 1

# sheet OPTION TITLE NAME KEYS... STATUS: opens the sheet, writes its shot as NAME the first
# time, presses KEYS and checks that the command ends with STATUS.
sheet() {
  option=$1 title=$2 name=$3
  shift 3
  keys=("${@:1:$#-1}") want=${*: -1}
  "$bin/printer-settings" "$option" "$printer" >"$root/sheet.log" 2>&1 &
  pid=$!
  window=$(wait_window "^$printer $title\$" none) || fail "the $title of printer-settings $option did not come"
  [ -f "$shots/$name" ] || shot "$window" "$shots/$name"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key "${keys[@]}"
  wait_gone "$window" "the $title, after ${keys[*]},"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq "$want" ] ||
    fail "printer-settings $option ended with $status after ${keys[*]}, not $want: $(cat "$root/sheet.log")"
}

sheet --preferences "Printing Preferences" printer-settings-preferences.png alt+l Return 0
[ "$(orientation)" = 2 ] || fail "OK on Printing Preferences did not store landscape: Orientation $(orientation)"
sheet --preferences "Printing Preferences" printer-settings-preferences.png alt+p Escape 1
[ "$(orientation)" = 2 ] || fail "Escape on Printing Preferences stored Orientation $(orientation)"
# Printer Properties is the About page alone, whose first control, the home page's link,
# opens on Enter: back over Cancel to OK.
sheet --properties "Properties" printer-settings-properties.png shift+Tab shift+Tab Return 0
sheet --properties "Properties" printer-settings-properties.png Escape 1

#!/usr/bin/env bash
# input-method-x11.sh BIN ROOT SHOTS, on an X server where with-input-method.sh started a
# Japanese input method (uim's XIM server with anthy, XMODIFIERS and LC_ALL set): types the
# kanji 日本 through the input method as a Japanese user does (Shift+Space n i h o n Space,
# Enter committing) into each field of a table: the document window's Title, the save
# dialog's name and the Title of the printer's Printing Preferences. The PDF must be named
# 日本.pdf with 日本 in its Title (pdfinfo), and the stored setting hold 日本. Writes a
# screenshot of each field with the kanji into SHOTS.
set -eu
bin=$1 root=$2 shots=$3

. "$(dirname "$0")/fresh-root.sh"
fail() {
  echo "input-method-x11: $*" >&2
  exit 1
}
. "$(dirname "$0")/x11-windows.sh"
case "${XMODIFIERS:-}" in *@im=uim*) ;; *) fail "run under with-input-method.sh: XMODIFIERS is '${XMODIFIERS:-}'" ;; esac
# The user's own code page, UTF-8 under this locale, holds the name: not the legacy page the
# test run sets.
unset ORV2_ACP

# compose WINDOW OTHERS NAME: in the field with the focus in WINDOW, Shift+Space turns
# Japanese on, the romaji become にほん and Space converts them: the composition, a window of
# its own at the caret named by its text, shows 日本. Enter commits it, and the composition
# goes. The window is pictured as NAME.
compose() {
  xdotool key --delay 50 shift+space n i h o n space
  composing=$(wait_window "^日本\$" "$1|$2" 30) ||
    fail "the input method's composition never showed 日本 in $3 (windows: $(xdotool search --onlyvisible --name . 2>&1 | tr '\n' ' '))"
  xdotool key Return
  wait_gone "$composing" "the composition in $3, committed by Enter,"
  "$bin/window-shot" --painted "$1" "$shots/input-method-$3.png" >/dev/null 2>&1 || true
}

window_root
"$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo.log" 2>&1 ||
  fail "printing failed: $(cat "$root/printdemo.log")"
window=$(wait_window " page|converted" none) || fail "no document window opened"

# open_document: the document window, already open. open_save: the save dialog, by Alt+S in
# the document window. open_preferences: Printing Preferences, as a print dialog opens them.
open_document() { opened=$window; }
open_save() {
  opened=""
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key alt+s
    opened=$(wait_window ".+" "$window" 20) && return 0
  done
  fail "the save dialog did not open"
}
open_preferences() {
  "$bin/printer-settings" --preferences "$printer" >"$root/sheet.log" 2>&1 &
  sheet=$!
  opened=$(wait_window "^$printer Printing Preferences\$" "$window") || fail "Printing Preferences did not come"
}

# Each field: its name (for the screenshot), how its window opens, the keys from the window's
# first focus to the field, and the keys that end there with the kanji kept. The document
# window's Title is on its third tab (Ctrl+Tab from the preview), the sheet's on its fifth;
# the save dialog opens with its name field focused and the proposal selected, so the
# committed word replaces it. Enter saves the PDF and is OK on the sheet.
fields=(
  "document-title   open_document    ctrl+Tab,ctrl+Tab,alt+t                     -"
  "save-dialog      open_save        -                                            Return"
  "preferences      open_preferences ctrl+Tab,ctrl+Tab,ctrl+Tab,ctrl+Tab,alt+t   Return"
)
for field in "${fields[@]}"; do
  read -r name open reach finish <<<"$field"
  "$open"
  xdotool windowfocus --sync "$opened" 2>/dev/null || true
  [ "$reach" = - ] || xdotool key --delay 100 ${reach//,/ }
  compose "$opened" "$window" "$name"
  [ "$finish" = - ] || xdotool key "$finish"
done

end=$(($(date +%s) + 60))
until [ -f "$jobs/日本.pdf" ] && tail -c 64 "$jobs/日本.pdf" | grep -q '%%EOF'; do
  [ "$(date +%s)" -lt $end ] || fail "no whole 日本.pdf within a minute; the folder holds: $(ls "$jobs" 2>&1)"
  sleep 0.2
done
problems=$(qpdf --check "$jobs/日本.pdf" 2>&1) || fail "qpdf --check: $problems"
title=$(pdfinfo "$jobs/日本.pdf" | sed -n 's/^Title: *//p')
case "$title" in *日本*) ;; *) fail "the PDF's Title is '$title', without the kanji typed into the window's Title" ;; esac
status=0
wait "$sheet" || status=$?
[ "$status" -eq 0 ] || fail "Printing Preferences ended with $status after Enter: $(cat "$root/sheet.log")"
stored=$("$bin/printer-settings" "$printer" | sed -n 's/^Title //p')
case "$stored" in *日本*) ;; *) fail "the stored Title is '$stored', without the kanji typed into Printing Preferences" ;; esac
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape
echo "$jobs/日本.pdf"

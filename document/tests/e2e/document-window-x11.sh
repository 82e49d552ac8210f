#!/usr/bin/env bash
# document-window-x11.sh BIN ROOT SHOTS, on an X server of its own: sets the product
# printer up in a fresh machine root ROOT with the window shown for each job, prints a
# document with printdemo, and checks that the dispatcher opens the document window whole
# on the screen, named by the program (its class, the process's native file). Writes
# screenshots of the window and of each of its tabs into SHOTS, then saves through the Save
# button and the save dialog by XTest input (xdotool) and checks the PDF (qpdf, pdftotext);
# saving over it must ask, and No keep it; the e-mail options dialog must end on Escape. Exit code 0 when all of that holds; otherwise it says what is missing.
set -eu
bin=$1 root=$2 shots=$3

# stop_dispatcher (silent: on the display a dispatcher that already ended would be reported
# in a box) also removes the named objects the root's ended processes left.
. "$(dirname "$0")/fresh-root.sh"
fail_showing
. "$(dirname "$0")/x11-windows.sh"
# Waits up to 60 s until window $1 is painted and holds still (two shots in a row alike),
# showing something other than the picture in file $3 when one is named; writes the shot
# to $2. Fails naming step $4.
shot_when_still() {
  _end=$(($(date +%s) + 60))
  rm -f "$2.last"
  while [ "$(date +%s)" -lt $_end ]; do
    if "$bin/window-shot" --painted "$1" "$2.new" 2>/dev/null && { [ -z "$3" ] || ! cmp -s "$2.new" "$3"; }; then
      if [ -f "$2.last" ] && cmp -s "$2.new" "$2.last"; then
        mv "$2.new" "$2"
        rm -f "$2.last"
        return 0
      fi
      mv "$2.new" "$2.last"
    fi
    sleep 0.2
  done
  rm -f "$2.new" "$2.last"
  fail "$4 did not come within a minute"
}
# The first PDF in $jobs that is whole (it ends in %%EOF); fails when there is none.
whole_pdf() {
  for _f in "$jobs"/*.pdf; do
    [ -f "$_f" ] && tail -c 64 "$_f" | grep -q '%%EOF' && { echo "$_f"; return 0; }
  done
  return 1
}

window_root

"$bin/printdemo" --printer "$printer" --pages 3 >"$root/printdemo.log" 2>&1 ||
  fail "printing failed: $(cat "$root/printdemo.log")"

window=$(wait_window "pages|converted" none) || fail "no document window opened"
shot_when_still "$window" "$shots/document-window.png" "" "the document window, painted,"
# The window and its process carry the program's own name: the class a desktop groups the
# window by, and the dispatcher's native file as ps and top show it.
class=$(xprop -id "$window" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "orvdis2a", "Orvdis2a"' ] || fail "the window's class: $class"
pid=$(xprop -id "$window" _NET_WM_PID | sed -n 's/.* = //p')
name=$(tr '\0' '\n' <"/proc/$pid/cmdline" | head -n 1)
[ "$name" = "$root/drive_c/Windows/System32/spool/drivers/W32X86/3/orvdis2a" ] ||
  fail "the dispatcher (process $pid) runs as \"$name\""
# The window opens whole on the screen (the test's screen is the size of a small laptop's).
eval "$(xdotool getwindowgeometry --shell "$window")"
screen=$(xdotool getdisplaygeometry)
right=$((X + WIDTH)) bottom=$((Y + HEIGHT))
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ "$right" -le "${screen% *}" ] && [ "$bottom" -le "${screen#* }" ] ||
  fail "the window (${WIDTH}x${HEIGHT} at $X,$Y) does not fit the ${screen% *}x${screen#* } screen"

# Each tab in turn (Ctrl+Tab), until the first one shows again.
xdotool windowfocus --sync "$window" 2>/dev/null || true
n=1
previous="$shots/document-window.png"
while [ $n -le 8 ]; do
  xdotool key ctrl+Tab
  shot_when_still "$window" "$shots/document-window-tab$n.png" "$previous" "tab $n after Ctrl+Tab"
  previous="$shots/document-window-tab$n.png"
  cmp -s "$shots/document-window-tab$n.png" "$shots/document-window.png" && { rm "$shots/document-window-tab$n.png"; break; }
  n=$((n + 1))
done

# Save: the button by its mnemonic from the preview page, then the save dialog's proposal
# with Enter.
# A busy machine may lose a key sent before the window has the focus: up to three tries.
dialog=""
for attempt in 1 2 3; do
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key alt+s
  dialog=$(wait_window ".+" "$window" 20) && break
done
[ -n "$dialog" ] || fail "the save dialog did not open"
shot_when_still "$dialog" "$shots/document-window-save-dialog.png" "" "the save dialog, painted,"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key Return

end=$(($(date +%s) + 60))
until pdf=$(whole_pdf); do
  [ "$(date +%s)" -lt $end ] || fail "Save wrote no whole PDF into $jobs within a minute: $(ls "$jobs")"
  sleep 0.2
done
problems=$(qpdf --check "$pdf" 2>&1) || fail "qpdf --check $pdf: $problems"
pdftotext "$pdf" - | grep -q "Orbisk sample page 1" || fail "$pdf lacks the sample's text"
"$bin/window-shot" "$window" "$shots/document-window-saved.png" || true

# Save to the name just saved: the question is asked, and No (its default) keeps the file as
# it was.
cp "$pdf" "$root/saved-before.pdf"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key alt+s
dialog=$(wait_window ".+" "$window") || fail "the save dialog did not open a second time"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key Return
question=$(wait_window ".+" "$window|$dialog") || fail "no question before replacing $pdf"
"$bin/window-shot" "$question" "$shots/document-window-save-question.png" || true
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key Return  # No, the default
wait_gone "$question" "the question, answered No,"
cmp -s "$pdf" "$root/saved-before.pdf" || fail "No to the question still replaced $pdf"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key Escape
wait_gone "$dialog" "the save dialog, cancelled,"

# The E-mail options dialog of the Settings tab (the last but one) takes keys, and the
# window takes them again after it: it opens a second time.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key ctrl+shift+Tab ctrl+shift+Tab
for round in 1 2; do
  xdotool key alt+m
  options=$(wait_window ".+" "$window") || fail "the e-mail options dialog did not open (round $round)"
  [ $round = 1 ] && { "$bin/window-shot" "$options" "$shots/document-window-email-options.png" || true; }
  xdotool windowfocus --sync "$options" 2>/dev/null || true
  xdotool key Escape
  wait_gone "$options" "the e-mail options dialog, on Escape (round $round),"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
done
xdotool key ctrl+Tab ctrl+Tab

# Close: the window goes, and the saved PDF stays.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape
i=0
while xdotool search --onlyvisible --name "pages" >/dev/null 2>&1 && [ $i -lt 150 ]; do
  sleep 0.2
  i=$((i + 1))
done
[ -f "$pdf" ] || fail "closing deleted the saved PDF"
echo "$pdf"

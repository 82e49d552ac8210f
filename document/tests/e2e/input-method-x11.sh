#!/usr/bin/env bash
# input-method-x11.sh BIN ROOT SHOTS, on an X server where with-input-method.sh started a
# Japanese input method (uim's XIM server with anthy, XMODIFIERS and LC_ALL set): prints a
# document with the document window shown, opens the save dialog and types the file's name
# through the input method as a Japanese user does (Shift+Space n i h o n Space Enter: the
# kanji 日本 committed), then saves with Enter; the PDF must be named 日本.pdf. Writes a
# screenshot of the dialog with the name into SHOTS.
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

window_root
"$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo.log" 2>&1 ||
  fail "printing failed: $(cat "$root/printdemo.log")"
window=$(wait_window " page|converted" none) || fail "no document window opened"

dialog=""
for attempt in 1 2 3; do
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key alt+s
  dialog=$(wait_window ".+" "$window" 20) && break
done
[ -n "$dialog" ] || fail "the save dialog did not open"
"$bin/window-shot" --painted "$dialog" "$shots/input-method-save-dialog-before.png" >/dev/null 2>&1 || true
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
# The name field has the focus with the proposal selected: the committed word replaces it.
# Shift+Space turns Japanese on, the romaji become にほん and Space converts them: the
# composition, a window of its own at the caret named by its text, shows 日本. Enter commits
# it, and the composition goes; the Enter that saves comes after.
xdotool key --delay 50 shift+space n i h o n space
composing=$(wait_window "^日本\$" "$window|$dialog" 30) ||
  fail "the input method's composition never showed 日本 (windows: $(xdotool search --onlyvisible --name . 2>&1 | tr '\n' ' '))"
xdotool key Return
wait_gone "$composing" "the composition, committed by Enter,"
"$bin/window-shot" --painted "$dialog" "$shots/input-method-save-dialog.png" >/dev/null 2>&1 || true
xdotool key Return

end=$(($(date +%s) + 60))
until [ -f "$jobs/日本.pdf" ] && tail -c 64 "$jobs/日本.pdf" | grep -q '%%EOF'; do
  [ "$(date +%s)" -lt $end ] || fail "no whole 日本.pdf within a minute; the folder holds: $(ls "$jobs" 2>&1)"
  sleep 0.2
done
problems=$(qpdf --check "$jobs/日本.pdf" 2>&1) || fail "qpdf --check: $problems"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape
echo "$jobs/日本.pdf"

#!/usr/bin/env bash
# kill-with-dialog-x11.sh BIN ROOT SHOTS, on an X server of its own: with the document window
# shown for each job, "orvdis2a /kill" ends the dispatcher while a modal window is open in
# that window, and the job is not lost: (1) a message box (the About tab's Licence button,
# with no licence beside the driver), (2) after the next start offers the kept job again
# (its question answered Yes by key), the e-mail options dialog. After each kill the job
# file is still on disk. Writes screenshots of each modal window into SHOTS. Exit code 0
# when all of that holds; otherwise it names the step that did not come.
set -eu
bin=$1 root=$2 shots=$3

. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'
. "$(dirname "$0")/x11-windows.sh"
job_files() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE' _ {} \; -print | wc -l; }

# Kills the dispatcher with the modal window $1 open (named $2 in messages) and checks that
# it ends and that the window's jobs ($3 files) stay.
kill_with_open() {
  "$bin/window-shot" "$1" "$shots/kill-with-$2.png" || true
  "$bin/orvdis2a" /kill /silent >"$root/kill-$2.log" 2>&1 &
  killer=$!
  wait_for "the end of the dispatcher killed with the $2 open" none_running
  wait $killer || fail "orvdis2a /kill with the $2 open said it failed"
  [ "$(job_files)" -ge "$3" ] || fail "the dispatcher killed with the $2 open lost its job ($(job_files) job files)"
}

fresh_root
mkdir -p "$shots"

. "$(dirname "$0")/install-printer.sh"
install_printer "$bin"
"$bin/printer-settings" "$printer" ShowDlg 0 PdfAction 0

# The document window's title: "N% converted" while the job converts, then the document
# with its size, "1 page" or "N pages"; a quick conversion shows only the last.
document_title="page|converted"

# (1) A message box: the About tab (the last) and its Licence button by its letter.
"$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo-1.log" 2>&1 || fail "printing (1) failed"
window=$(wait_window "$document_title" none) || fail "the document window of print (1) did not come within a minute"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key ctrl+shift+Tab alt+l
box=$(wait_window ".+" "$window") || fail "the Licence button's message box did not come within a minute"
kill_with_open "$box" message-box 1

# (2) The next start (as at logon) offers the kept job: its question comes first, and Yes
# (the default) by key brings the job back into a document window.
"$bin/orvdis2a" >"$root/dispatcher-2.log" 2>&1 &
question=$(wait_window ".+" none) || fail "the question that offers the kept job did not come within a minute"
case $(xdotool getwindowname "$question" 2>/dev/null) in
  *page* | *converted*) fail "the kept job was not offered: the document window came without a question" ;;
esac
"$bin/window-shot" "$question" "$shots/kill-kept-job-question.png" || true
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key Return
wait_gone "$question" "the kept job's question, on Return,"
window=$(wait_window "$document_title" none) ||
  fail "the document window of the kept job did not come within a minute"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key ctrl+shift+Tab ctrl+shift+Tab alt+m
options=$(wait_window ".+" "$window") || fail "the e-mail options dialog did not come within a minute"
kill_with_open "$options" email-options 1

#!/usr/bin/env bash
# window-full-folder-x11.sh BIN ROOT SHOTS, on an X server of its own: a document window
# closed while the auto-save folder is full loses nothing. With the document window shown
# for each job in a fresh machine root ROOT, the auto-save folder is a small, nearly full
# tmpfs of a mount namespace of the script's own. A print of many pages opens the window,
# whose PDF cannot be written there; Escape (XTest) closes it, and a box says that the job
# is kept; its file stays, listed for the next start, and no PDF is left. Once there is room,
# a start of the dispatcher offers the kept job (Yes by key), its window opens again, and
# closing it leaves the whole PDF in the auto-save folder and the job file goes. Writes
# screenshots of the window and the box into SHOTS. Exit code 0 when all of that holds, 77
# (skipped) where the machine allows no mount namespace; otherwise it names the step that
# did not come.
set -eu
bin=$1 root=$2 shots=$3

. "$(dirname "$0")/private-mounts.sh"
. "$(dirname "$0")/fresh-root.sh"
. "$(dirname "$0")/x11-windows.sh"

fail_showing '*.log'
# A screenshot of window $1 into $2 once it is painted and holds still (two shots in a row
# alike), for up to 30 s: for a person to look at.
shot() {
  _end=$(($(date +%s) + 30))
  rm -f "$2.last"
  while [ "$(date +%s)" -lt $_end ]; do
    if "$bin/window-shot" --painted "$1" "$2" 2>/dev/null; then
      [ -f "$2.last" ] && cmp -s "$2" "$2.last" && break
      cp "$2" "$2.last"
    fi
    sleep 0.3
  done
  rm -f "$2.last"
}
visible() { xdotool search --onlyvisible --name ".+" 2>/dev/null | grep -qx "$1"; }
gone() { ! visible "$1"; }
# Presses key $2 in window $1 until the window goes (a loaded machine may lose a key sent
# before the window has the focus): up to three tries, 20 s each. Fails naming step $3.
press_until_gone() {
  for _try in 1 2 3; do
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key "$2"
    _end=$(($(date +%s) + 20))
    while [ "$(date +%s)" -lt $_end ]; do
      gone "$1" && return 0
      sleep 0.2
    done
  done
  fail "$3 did not go on $2"
}
job_files() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \;; }
no_job_files() { [ -z "$(job_files)" ]; }
listed_jobs() { "$bin/regedit-dump" HKU 2>/dev/null | sed -n '/\\TempFiles\]$/,/^$/p' | grep -c '~OR' || true; }
not_listed() { [ "$(listed_jobs)" -eq 0 ]; }

fresh_root
mkdir -p "$shots"

. "$(dirname "$0")/install-printer.sh"
install_printer "$bin"
"$bin/printer-settings" "$printer" ShowDlg 1 PdfAction 0

mkdir -p "$out"
mount -t tmpfs -o size=512k,mode=0700 tmpfs "$out" || fail "a small tmpfs cannot be mounted on $out"
# 64 KB left: the PDF of 20 pages does not fit.
dd if=/dev/zero of="$out/filler" bs=4096 count=112 >/dev/null 2>&1 ||
  fail "the filler of the small tmpfs could not be written"

# The document window's title: "N% converted" while the job converts, then the document
# with its pages.
document_title="page|converted"

"$bin/printdemo" --printer "$printer" --pages 20 >"$root/printdemo-full.log" 2>&1 || fail "printing (full) failed"
window=$(wait_window "$document_title" none) ||
  fail "the document window of the print into the full folder did not come within a minute"
shot "$window" "$shots/window-full-folder.png"
press_until_gone "$window" Escape "the document window over the full folder"
box=$(wait_window ".+" "$window") || fail "the box that says the window's job is kept did not come within a minute"
shot "$box" "$shots/window-full-folder-kept.png"
press_until_gone "$box" Return "the box that says the job is kept"
kept=$(job_files | grep -c . || true)
[ "$kept" -eq 1 ] || fail "the window closed over the full folder left $kept job files, 1 expected"
[ "$(listed_jobs)" -eq 1 ] || fail "the job of the window closed over the full folder is not listed for the next start"
[ "$(pdfs)" -eq 0 ] || fail "a PDF was left in the full auto-save folder"

# Room again: a start offers the kept job; Yes (the default) by key brings it back into a
# document window, and closing that leaves its PDF.
rm -f "$out/filler"
"$bin/orvdis2a" /kill /silent >"$root/kill.log" 2>&1 || fail "the dispatcher did not end: $(cat "$root/kill.log")"
wait_for "the end of the dispatcher" none_running
"$bin/orvdis2a" >"$root/dispatcher-2.log" 2>&1 &
question=$(wait_window ".+" none) || fail "the question that offers the kept job did not come within a minute"
case $(xdotool getwindowname "$question" 2>/dev/null) in
  *page* | *converted*) fail "the kept job was not offered: a document window came without a question" ;;
esac
press_until_gone "$question" Return "the question that offers the kept job"
window=$(wait_window "$document_title" none) ||
  fail "the document window of the kept job did not come within a minute"
press_until_gone "$window" Escape "the document window of the kept job"
wait_for "the PDF of the kept job" pdfs_at_least 1
all_whole "the kept job"
wait_for "the kept job's file to go once its PDF is in place" no_job_files
wait_for "the kept job's entry to go once its PDF is in place" not_listed

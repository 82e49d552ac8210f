#!/usr/bin/env bash
# killed-dispatcher.sh BIN ROOT
# No print job is lost when the dispatcher is killed, in processes: with the printer set up
# by the setup of BIN in a fresh machine root ROOT (saving without a window), the
# dispatcher is killed (a) while printdemo prints, (b) just after it took the finished job
# and (c) while it writes the PDF. After each, and after the next print, every job becomes
# a whole PDF, no PDF name ever holds anything but a whole PDF, and the next start leaves no
# partial file in the documents. Exit code 0 when all of
# that holds; otherwise it says which step did not come.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing 'printdemo*.log'

setup_fresh_root
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0

spool_file_exists() { [ -n "$(find "$root/drive_c" -name '~OR*.tmp' -type f 2>/dev/null | head -n 1)" ]; }

# (a) Killed after the job started: the printing program starts a dispatcher anew, waits
# until it serves and hands it the finished job. The print is held before its end until
# the kill is done: a kill that came after the hand-over would be case (b).
"$bin/printdemo" --printer "$printer" --pages 60 --end-after "$root/end-a" >"$root/printdemo-a.log" 2>&1 &
demo=$!
wait_for "the spool file of the print (a)" spool_file_exists
kill_dispatchers "a"
touch "$root/end-a"
wait $demo || fail "printdemo (a) did not hand its job to the dispatcher it started after the first was killed"
wait_for "the PDF of print (a)" pdfs_at_least 1
all_whole "a"

# (b) Killed as soon as it took the finished job; the next print brings it back.
"$bin/printdemo" --printer "$printer" --pages 150 >"$root/printdemo-b.log" 2>&1 || fail "printdemo (b) failed"
kill_dispatchers "b"
all_whole "b"
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-b2.log" 2>&1 || fail "printdemo (b, next) failed"
wait_for "the PDFs of print (b) and the print after it" pdfs_at_least 3
all_whole "b, next"

# A conversion killed in (b) leaves nothing in the documents once the next start ran.
no_working_files() { [ -z "$(find "$out" -name '~OR*' 2>/dev/null | head -n 1)" ]; }
no_working_files || fail "the start after the kill in (b) left $(find "$out" -name '~OR*')"

# (c) Killed while it writes the PDF (beside its name); the next print brings it back and
# its start removes the partial file.
"$bin/printdemo" --printer "$printer" --pages 1500 >"$root/printdemo-c.log" 2>&1 || fail "printdemo (c) failed"
wait_for "the PDF being written in print (c)" partial_pdf_exists
kill_dispatchers "c"
all_whole "c"
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-c2.log" 2>&1 || fail "printdemo (c, next) failed"
wait_for "the PDFs of print (c) and the print after it" pdfs_at_least 5
all_whole "c, next"

# Every job became a PDF: no spool file is left, none waits on a list.
no_spool_files() { [ -z "$(find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE' _ {} \; -print)" ]; }
wait_for "the last spool file to go" no_spool_files
[ "$(pdfs)" -eq 5 ] || fail "$(pdfs) PDF files in $out, 5 expected"
no_working_files || fail "the start after the kill in (c) left $(find "$out" -name '~OR*')"

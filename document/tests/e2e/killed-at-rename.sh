#!/usr/bin/env bash
# killed-at-rename.sh BIN ROOT HALT_LIBRARY
# A dispatcher killed at the rename that puts a PDF in place, in processes: with the printer
# set up by the setup of BIN in a fresh machine root ROOT (saving without a window), the
# dispatcher is stopped by HALT_LIBRARY (preloaded) right before the rename, then right
# after it, and killed there. The next print's start removes the whole PDF left under its
# working name ("~OR*.tmp"), makes that job again, and counts the job whose PDF was renamed
# as done: one PDF per job, none made twice, no working file left in the documents. The
# PDFs get the mode the umask gives a new file; the profile's files stay the user's alone.
set -eu
bin=$1 root=$2 halt=$3
. "$(dirname "$0")/fresh-root.sh"
fail_showing 'printdemo*.log'

umask 027
setup_fresh_root
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0

working_files() { find "$out" -name '~OR*' 2>/dev/null | wc -l; }
spool_files() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE' _ {} \; -print | wc -l; }
no_spool_files() { [ "$(spool_files)" -eq 0 ]; }

# Prints with a dispatcher of its own that halts at the step; kills it there.
print_halted_at() {
  step=$1
  stop_dispatcher
  wait_for "the end of the dispatcher before ($step)" none_running
  ORV_TEST_HALT_AT=$step ORV_TEST_HALT_MARKER="$root/halt-$step" LD_PRELOAD="$halt" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$bin/printdemo" --printer "$printer" --pages 3 >"$root/printdemo-$step.log" 2>&1 ||
    fail "printdemo ($step) failed"
  wait_for "the dispatcher halted $step the rename" test -f "$root/halt-$step"
  kill_dispatchers "$step"
}

# Right before the rename: the whole PDF lies under its working name.
print_halted_at before
[ "$(pdfs)" -eq 0 ] || fail "a PDF was in place before the rename"
[ "$(working_files)" -eq 1 ] || fail "$(working_files) working files in $out before the rename, 1 expected"
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-before2.log" 2>&1 ||
  fail "printdemo (before, next) failed"
wait_for "the last spool file to go (before)" no_spool_files
wait_for "the PDFs of the job killed before its rename and of the print after it" pdfs_at_least 2
[ "$(working_files)" -eq 0 ] || fail "the next start left $(find "$out" -name '~OR*') in $out"
[ "$(pdfs)" -eq 2 ] || fail "$(pdfs) PDF files in $out after the kill before the rename, 2 expected"
all_whole "before"

# Right after the rename: the PDF is in place; its job is done and not made again.
print_halted_at after
[ "$(pdfs)" -eq 3 ] || fail "$(pdfs) PDF files in $out after the rename, 3 expected"
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-after2.log" 2>&1 ||
  fail "printdemo (after, next) failed"
wait_for "the last spool file to go (after)" no_spool_files
wait_for "the PDF of the print after the kill after the rename" pdfs_at_least 4
[ "$(pdfs)" -eq 4 ] ||
  fail "$(pdfs) PDF files in $out after the kill after the rename, 4 expected: a job was made twice"
[ "$(working_files)" -eq 0 ] || fail "working files left in $out: $(find "$out" -name '~OR*')"
all_whole "after"

# The PDFs are the user's like any file made under the umask (027 here); the registry,
# the jobs and the folders that hold them are the user's alone.
find "$out" -name '*.pdf' | while IFS= read -r pdf; do
  [ "$(stat -c %a "$pdf")" = 640 ] || fail "$pdf has mode $(stat -c %a "$pdf"), 640 expected under umask 027"
done
[ "$(stat -c %a "$root/registry.db")" = 600 ] || fail "the registry has mode $(stat -c %a "$root/registry.db")"
printdemo_job() {
  "$bin/printdemo" --printer "$printer" --pages 30 --end-after "$root/end-kept" >"$root/printdemo-kept.log" 2>&1
}
printdemo_job &
demo=$!
has_job() { [ "$(spool_files)" -ge 1 ]; }
wait_for "the spool file of the last print" has_job
find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE' _ {} \; -print | while IFS= read -r job; do
  [ "$(stat -c %a "$job")" = 600 ] || fail "the job $job has mode $(stat -c %a "$job")"
done
touch "$root/end-kept"
wait $demo || fail "the last printdemo failed"
for folder in "$root" "$(dirname "$(find "$root/drive_c" -type d -name Temp -path '*Local Settings*' | head -n 1)")"; do
  [ "$(stat -c %a "$folder")" = 700 ] || fail "$folder has mode $(stat -c %a "$folder")"
done

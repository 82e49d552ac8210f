#!/usr/bin/env bash
# killed-mid-print.sh BIN ROOT STEPS_LIBRARY
# A print outlives a process killed midway, in processes: with the printer set up by the
# setup of BIN in a fresh machine root ROOT (saving without a window), STEPS_LIBRARY preloaded
# into printdemo marks the steps. (a) The dispatcher is killed after the program sent it the
# job's start and before it answered (stopped meanwhile, so that the kill comes at that very
# step): the program gives the job to another dispatcher, which it starts, and the print is
# a PDF. (b) A printing program is killed at its hand-over (halted once its whole job file is
# closed): the running dispatcher offers that job with the next print, not only at its next
# start, and with it a whole job no list names that is dated two hours ahead of the clock
# (set back since); a cut one dated ahead goes. Every job becomes one whole PDF. Exit code 0
# when all of that holds; otherwise it says which step did not come.
set -eu
bin=$1 root=$2 steps=$3
. "$(dirname "$0")/fresh-root.sh"
fail_showing 'printdemo*.log'

setup_fresh_root
# A stopped dispatcher is let go before the script's end stops it.
continue_and_stop() {
  for p in $(dispatchers); do kill -CONT "$p" 2>/dev/null || true; done
  stop_dispatcher
}
trap continue_and_stop EXIT
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0

stopped() { [ "$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)" = T ]; }
temp_files() { find "$root/drive_c" -path '*/Temp/*' -name '~OR*.tmp' -type f 2>/dev/null | sort; }
job_files() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \;; }
no_job_files() { [ -z "$(job_files)" ]; }
listed_jobs() { "$bin/regedit-dump" HKU 2>/dev/null | sed -n '/\\TempFiles\]$/,/^$/p' | grep -c '~OR' || true; }
# The environment of printdemo with the steps library (env runs printdemo in its own
# process, so that $! is printdemo's); a variable more names the marker.
marking=(env LD_PRELOAD="$steps" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")

"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-first.log" 2>&1 || fail "the first print failed"
wait_for "the PDF of the first print" pdfs_at_least 1
wait_for "the first job's file to go once its PDF is in place" no_job_files
first=$(dispatchers)
[ -n "$first" ] || fail "no dispatcher runs after the first print"

# (a) Killed between the job's start and its answer.
kill -STOP "$first"
wait_for "the dispatcher stopped (a)" stopped "$first"
"${marking[@]}" ORV_TEST_STARTED_MARKER="$root/started-a" "$bin/printdemo" --printer "$printer" --pages 2 \
  >"$root/printdemo-a.log" 2>&1 &
demo=$!
wait_for "the job's start sent to the dispatcher (a)" test -f "$root/started-a"
kill -9 "$first"
wait $demo || fail "(a) the print whose dispatcher was killed before it answered the job's start failed"
wait_for "the PDF of print (a)" pdfs_at_least 2
second=$(dispatchers)
[ -n "$second" ] && [ "$second" != "$first" ] || fail "(a) no other dispatcher runs after the kill: '$second'"

# (b) A printing program killed at its hand-over.
"${marking[@]}" ORV_TEST_WHOLE_MARKER="$root/whole-b" "$bin/printdemo" --printer "$printer" --pages 3 \
  >"$root/printdemo-b.log" 2>&1 &
demo=$!
wait_for "the printing program halted at its hand-over (b)" test -f "$root/whole-b"
kill -9 $demo
wait $demo 2>/dev/null || true
left=$(job_files)
[ "$(echo "$left" | grep -c .)" -eq 1 ] || fail "(b) the killed program left '$left'; the test needs one job file"
[ "$(listed_jobs)" -eq 0 ] || fail "(b) the job the killed program left is listed; the test needs it unlisted"
# The dispatcher lets go of the file it made for the job once the program's connection ends.
let_go() { flock -n -x "$left" true; }
wait_for "every process to let go of the job file the killed program left (b)" let_go
# Beside it, a whole job and a cut one that no list names, dated two hours ahead.
ahead="$(dirname "$left")/~ORFEE.tmp" cut_ahead="$(dirname "$left")/~ORFEF.tmp"
cp "$left" "$ahead"
head -c 1000 "$left" >"$cut_ahead"
touch -d '2 hours' "$ahead" "$cut_ahead"

"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-next.log" 2>&1 || fail "the print after (b) failed"
wait_for "the PDFs of the print after (b), of the job left at its hand-over and of the one dated ahead" pdfs_at_least 5
[ "$(dispatchers)" = "$second" ] || fail "(b) the jobs were not offered by the running dispatcher: $(dispatchers)"
[ ! -e "$cut_ahead" ] || fail "(b) the cut job dated ahead of the clock was left"
wait_for "the job files to go once their PDFs are in place" no_job_files
all_whole "b"
[ "$(pdfs)" -eq 5 ] || fail "$(pdfs) PDF files in $out, 5 expected"
[ "$(listed_jobs)" -eq 0 ] || fail "$(listed_jobs) jobs still listed after every job became a PDF"
no_temp_files() { [ -z "$(temp_files)" ]; }
wait_for "the temporary folder to empty once every job is a PDF" no_temp_files

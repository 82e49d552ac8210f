#!/usr/bin/env bash
# stopped-dispatcher.sh BIN ROOT
# A stopped dispatcher (SIGSTOP, as a debugger or a frozen session stops it) holds no print
# without end, in processes: with the printer set up by the setup of BIN in a fresh machine
# root ROOT (saving without a window), (a) a print started while the dispatcher is stopped
# ends within seconds, saying that the dispatcher does not answer, and leaves nothing
# behind; (b) a print whose dispatcher is stopped while it spools ends the same way with
# its job kept, and the job becomes exactly one PDF once the dispatcher runs again. Last, a
# print made after both is one more PDF: each job in exactly one whole PDF, or not printed
# and said so. Exit code 0 when all of that holds; otherwise it says which step did not come.
set -eu
bin=$1 root=$2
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

spool_file_exists() { [ -n "$(find "$root/drive_c" -name '~OR*.tmp' -type f -size +0 2>/dev/null | head -n 1)" ]; }
job_files() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \;; }
no_job_files() { [ -z "$(job_files)" ]; }
registry() { "$bin/regedit-dump" HKU 2>/dev/null; }
listed_jobs() { registry | sed -n '/\\TempFiles\]$/,/^$/p' | grep -c '~OR' || true; }
stopped() { [ "$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)" = T ]; }

# A first print starts the dispatcher; its PDF is the first.
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-first.log" 2>&1 || fail "the first print failed"
wait_for "the PDF of the first print" pdfs_at_least 1
pid=$(dispatchers)
[ -n "$pid" ] || fail "no dispatcher runs after the first print"

# (a) Stopped before the print: the print ends (within the time a loaded machine needs for
# the few seconds' deadlines) and says why; nothing is printed or kept of it.
kill -STOP "$pid"
wait_for "the dispatcher stopped (a)" stopped "$pid"
status=0
timeout 120 "$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-a.log" 2>&1 || status=$?
[ $status -ne 124 ] || fail "(a) the print with the dispatcher stopped did not end within two minutes"
[ $status -ne 0 ] || fail "(a) the print with the dispatcher stopped said it was printed"
grep -q "dispatcher does not answer" "$root/printdemo-a.log" || fail "(a) the print did not say that the dispatcher does not answer"
[ "$(dispatchers)" = "$pid" ] || fail "(a) another dispatcher was started beside the stopped one: $(dispatchers)"
kill -CONT "$pid"

# (b) Stopped while the print spools: the finished job is kept, and made once when the
# dispatcher goes on.
"$bin/printdemo" --printer "$printer" --pages 30 --end-after "$root/end-b" >"$root/printdemo-b.log" 2>&1 &
demo=$!
wait_for "the spool file of print (b)" spool_file_exists
kill -STOP "$pid"
wait_for "the dispatcher stopped (b)" stopped "$pid"
touch "$root/end-b"
status=0
wait $demo || status=$?
[ $status -ne 0 ] || fail "(b) the print with the dispatcher stopped said it was handed over"
grep -q "dispatcher does not answer" "$root/printdemo-b.log" || fail "(b) the print did not say that the dispatcher does not answer"
[ "$(job_files | grep -c .)" -eq 1 ] || fail "(b) $(job_files | grep -c .) job files kept, 1 expected"
[ "$(listed_jobs)" -eq 1 ] || fail "(b) the kept job is not listed for the next start"
[ "$(pdfs)" -eq 1 ] || fail "(b) a PDF was made while the dispatcher was stopped"
kill -CONT "$pid"
wait_for "the PDF of the kept job once the dispatcher goes on (b)" pdfs_at_least 2
wait_for "the kept job's file to go once its PDF is in place (b)" no_job_files
all_whole "b"

# The next print: one more PDF, and nothing of the earlier ones made again.
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-last.log" 2>&1 || fail "the last print failed"
wait_for "the PDF of the last print" pdfs_at_least 3
wait_for "the last job file to go" no_job_files
all_whole "last"
[ "$(pdfs)" -eq 3 ] || fail "$(pdfs) PDFs, 3 expected (the first print's, (b)'s and the last one's)"
[ "$(listed_jobs)" -eq 0 ] || fail "$(listed_jobs) jobs still listed after every job became a PDF"

#!/usr/bin/env bash
# collected-jobs-kept.sh BIN ROOT
# Collected jobs outlive their dispatcher, in processes: with the printer set up by the setup
# of BIN in a fresh machine root ROOT, saving without a window and "CollectJobs" 3, a printed
# job waits in the dispatcher for the jobs it is to be saved with. The dispatcher ends (1)
# asked to by "orvdis2a /kill", (2) by SIGTERM, as at a logout: each time the job's file
# stays and is listed for the next start, and the next print starts a dispatcher that offers
# it as a job left over from an earlier session, so that the two make one PDF. Exit code 0
# when all of that holds; otherwise it says which step did not come.
set -eu
bin=$1 root=$2
printer="Vantrel Orbisk"

. "$(dirname "$0")/fresh-root.sh"

fail() {
  echo "collected-jobs-kept: $*" >&2
  show_logs "$root"/*.log
  exit 1
}

setup_fresh_root

job_files() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \;; }
no_job_files() { [ -z "$(job_files)" ]; }
registry() { "$bin/regedit-dump" HKU 2>/dev/null; }
# The dispatcher took the job and counted it: one of three collected.
collected() { registry | grep -qix '"CollectJobs"=dword:00000002'; }
# The job's file is listed in the user's "TempFiles", as a start looks for left jobs.
listed() { registry | sed -n '/\\TempFiles\]$/,/^$/p' | grep -qiF "$(basename "$1")"; }

# Prints a job that is collected, ends the dispatcher by $1 (kill or term) and checks what
# it left, with $2 PDFs made before.
collect_and_end() {
  "$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0 CollectJobs 3
  "$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-$1.log" 2>&1 || fail "printdemo ($1) failed"
  wait_for "the collection of the job of print ($1)" collected
  pid=$(dispatchers)
  [ -n "$pid" ] || fail "no dispatcher holds the job of print ($1)"
  if [ "$1" = kill ]; then
    "$bin/orvdis2a" /kill /silent >"$root/kill-$1.log" 2>&1 || fail "orvdis2a /kill ($1) failed"
  else
    kill -TERM $pid
  fi
  wait_for "the end of the dispatcher ($1)" none_running
  kept=$(job_files)
  [ "$(echo "$kept" | grep -c .)" -eq 1 ] || fail "($1) the ended dispatcher left $(echo "$kept" | grep -c .) job files, 1 expected: $kept"
  listed "$kept" || fail "($1) the job file $kept is not listed for the next start"
  [ "$(pdfs)" -eq "$2" ] || fail "($1) a PDF was made of a job still collecting"
}

# The next print starts a dispatcher that finds the kept job; the counter left at 2 takes it
# and this print into one PDF of both.
print_next() {
  "$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-$1-next.log" 2>&1 || fail "printdemo ($1, next) failed"
  # The dispatcher that print started, without a display, asks on its stderr.
  wait_for "the offer of the kept job ($1)" grep -q "left over from an earlier session" "$root/printdemo-$1-next.log"
  wait_for "the PDF of the kept job and the print after it ($1)" pdfs_at_least "$2"
  wait_for "the job files to go once their PDF is in place ($1)" no_job_files
  all_whole "$1"
}

collect_and_end kill 0
print_next kill 1
collect_and_end term 1
print_next term 2

[ "$(pdfs)" -eq 2 ] || fail "$(pdfs) PDF files in $out, 2 expected"
find "$out" -name '*.pdf' | while IFS= read -r pdf; do
  pages=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
  [ "$pages" -eq 4 ] || fail "$pdf has $pages pages, 4 expected (the kept job's and the next print's)"
done

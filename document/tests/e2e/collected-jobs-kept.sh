#!/usr/bin/env bash
# collected-jobs-kept.sh BIN ROOT
# Jobs collected for one PDF make one PDF whatever ends their dispatcher, in processes: with
# the printer set up by the setup of BIN in a fresh machine root ROOT, saving without a window
# and "CollectJobs" 3, a printed job waits in the dispatcher for the jobs it is to be saved
# with. The dispatcher is ended after the first job and again after the second, each time in
# one of these ways: SIGKILL, SIGTERM (a logout), SIGHUP, SIGINT, "orvdis2a /kill". Each time
# the kept jobs' files stay listed, the next print's dispatcher offers them, and they are not
# counted again: the third print makes one PDF of all three jobs. Last, the dispatcher is
# killed while it makes a collection's PDF: the next start makes that PDF of all its jobs, and
# the print after it a PDF of its own. Exit code 0 when all of that holds; otherwise it says
# which step did not come.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

setup_fresh_root

job_files() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \;; }
job_file_count() { job_files | grep -c . || true; }
no_job_files() { [ -z "$(job_files)" ]; }
registry() { "$bin/regedit-dump" HKU 2>/dev/null; }
# The printer's count of jobs still to come is $1.
count_is() { registry | grep -qix "\"CollectJobs\"=dword:0000000$1"; }
# The job's file is listed in the user's "TempFiles", as a start looks for left jobs.
listed() { registry | sed -n '/\\TempFiles\]$/,/^$/p' | grep -qiF "$(basename "$1")"; }
# The pages of every PDF, sorted: "2 6", say.
pdf_pages() {
  find "$out" -name '*.pdf' | while IFS= read -r pdf; do pdfinfo "$pdf" | sed -n 's/^Pages: *//p'; done |
    sort -n | tr '\n' ' ' | sed 's/ $//'
}

# Ends the root's dispatcher by $1; $2 names the step.
end_dispatcher() {
  pid=$(dispatchers)
  [ -n "$pid" ] || fail "no dispatcher holds the collected jobs ($2)"
  case $1 in
    kill) kill -KILL $pid ;;
    term) kill -TERM $pid ;;
    hup) kill -HUP $pid ;;
    int) kill -INT $pid ;;
    command) "$bin/orvdis2a" /kill /silent >"$root/kill-$2.log" 2>&1 || fail "orvdis2a /kill ($2) failed" ;;
  esac
  wait_for "the end of the dispatcher ($2)" none_running
}

# Prints $2 pages ($1 names the step) and waits until the count of jobs to come is $3.
print_collected() {
  "$bin/printdemo" --printer "$printer" --pages "$2" >"$root/printdemo-$1.log" 2>&1 || fail "printdemo ($1) failed"
  wait_for "the collection of the job of print ($1)" count_is "$3"
}

# One way of ending, $1; $2 PDFs were made before, the pages of all PDFs after are $3.
collect_and_end() {
  "$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0 CollectJobs 3
  print_collected "$1-a" 1 2
  end_dispatcher "$1" "$1, after the first job"
  [ "$(job_file_count)" -eq 1 ] || fail "($1) the ended dispatcher left $(job_file_count) job files, 1 expected"
  listed "$(job_files)" || fail "($1) the kept job file is not listed for the next start"
  # The next print's dispatcher offers the kept job (without a display, on its stderr); the
  # kept job is not counted again, the new one is.
  print_collected "$1-b" 2 1
  wait_for "the offer of the kept job ($1)" grep -q "left over from an earlier session" "$root/printdemo-$1-b.log"
  end_dispatcher "$1" "$1, after the second job"
  [ "$(job_file_count)" -eq 2 ] || fail "($1) the ended dispatcher left $(job_file_count) job files, 2 expected"
  [ "$(pdfs)" -eq "$2" ] || fail "($1) a PDF was made of jobs still collecting: pages $(pdf_pages)"
  print_collected "$1-c" 3 0
  wait_for "the PDF of the three collected jobs ($1)" pdfs_at_least $(($2 + 1))
  wait_for "the job files to go once their PDF is in place ($1)" no_job_files
  all_whole "$1"
  [ "$(pdfs)" -eq $(($2 + 1)) ] || fail "($1) $(pdfs) PDFs, $(($2 + 1)) expected: pages $(pdf_pages)"
  [ "$(pdf_pages)" = "$3" ] || fail "($1) the PDFs have pages $(pdf_pages), $3 expected"
}

collect_and_end kill 0 "6"
collect_and_end term 1 "6 6"
collect_and_end hup 2 "6 6 6"
collect_and_end int 3 "6 6 6 6"
collect_and_end command 4 "6 6 6 6 6"

# Killed while the collection's PDF is written (beside its name): the count is spent, so the
# kept jobs make their PDF together and the print after them one of its own.
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0 CollectJobs 3
print_collected "convert-a" 2 2
print_collected "convert-b" 2 1
"$bin/printdemo" --printer "$printer" --pages 1500 >"$root/printdemo-convert-c.log" 2>&1 ||
  fail "printdemo (convert-c) failed"
wait_for "the PDF of the collection being written" partial_pdf_exists
end_dispatcher kill "while converting"
all_whole "while converting"
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-convert-d.log" 2>&1 || fail "printdemo (convert-d) failed"
wait_for "the PDFs of the collection and the print after it" pdfs_at_least 7
wait_for "the job files to go once their PDFs are in place (while converting)" no_job_files
all_whole "while converting, next"
[ "$(pdf_pages)" = "2 6 6 6 6 6 1504" ] || fail "(while converting) the PDFs have pages $(pdf_pages), 2 6 6 6 6 6 1504 expected"

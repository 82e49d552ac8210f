#!/usr/bin/env bash
# window-ended-once.sh BIN ROOT
# A document window whose dispatcher ends leaves its document made once, in processes: with
# the printer set up by the setup of BIN in a fresh machine root ROOT and the window shown
# for each job (on the platform's headless back end, where nobody closes it), two jobs of 3
# and 5 pages are shown, and the window's background conversion puts their PDF in the
# auto-save folder. The dispatcher is then ended by SIGKILL, SIGTERM, SIGHUP or
# "orvdis2a /kill", and the next print (saved without a window) starts a dispatcher. The
# window's jobs are made once: ended by a signal or /kill, the window drops its PDF and gives
# its jobs back to the next start; killed outright, its PDF stands for its jobs, which the
# next start does not make again.
# Exit code 0 when all of that holds; otherwise it says which step did not come.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

setup_fresh_root
export ORV2_HEADLESS=1

job_files() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \;; }
no_job_files() { [ -z "$(job_files)" ]; }
# The pages of every PDF, sorted: "2 8", say.
pdf_pages() {
  find "$out" -name '*.pdf' | while IFS= read -r pdf; do pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Pages: *//p'; done |
    sort -n | tr '\n' ' ' | sed 's/ $//'
}
pages_are() { [ "$(pdf_pages)" = "$1" ]; }
# The pages of all PDFs together.
total_pages() { n=0; for p in $(pdf_pages); do n=$((n + p)); done; echo $n; }
total_is() { [ "$(total_pages)" -eq "$1" ]; }
total_at_least() { [ "$(total_pages)" -ge "$1" ]; }

# Two jobs of 3 and 5 pages in the window (or windows) of the printer, their PDFs put in
# place by the background conversion; the end by $1; the next print.
window_then_end() {
  "$bin/printer-settings" "$printer" ShowDlg 0 PdfAction 0
  before=$(total_pages)
  "$bin/printdemo" --printer "$printer" --pages 3 >"$root/printdemo-$1-a.log" 2>&1 || fail "printdemo ($1, 3 pages) failed"
  "$bin/printdemo" --printer "$printer" --pages 5 >"$root/printdemo-$1-b.log" 2>&1 || fail "printdemo ($1, 5 pages) failed"
  wait_for "the window's PDF of both jobs ($1)" total_is $((before + 8))
  shown=$(pdf_pages)
  pid=$(dispatchers)
  [ -n "$pid" ] || fail "no dispatcher holds the window ($1)"
  case $1 in
    kill) kill -KILL $pid ;;
    term) kill -TERM $pid ;;
    hup) kill -HUP $pid ;;
    command) "$bin/orvdis2a" /kill /silent >"$root/kill-$1.log" 2>&1 || fail "orvdis2a /kill ($1) failed" ;;
  esac
  wait_for "the end of the dispatcher ($1)" none_running
  all_whole "$1"
  "$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0
  "$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-$1-next.log" 2>&1 || fail "printdemo ($1, next) failed"
  wait_for "the PDF of the next print ($1)" total_at_least $((before + 10))
  wait_for "the job files to go ($1)" no_job_files
  "$bin/orvdis2a" /kill /silent >"$root/stop-$1.log" 2>&1 || true
  wait_for "the end of the dispatcher after the next print ($1)" none_running
  all_whole "$1, next"
  # Either the window's PDF or its kept jobs made anew (a window ended by a signal or /kill
  # gives its jobs back to the next start; one killed outright leaves the PDF in their place),
  # never both: 8 pages of the window's jobs and 2 of the print.
  total_is $((before + 10)) ||
    fail "($1) the PDFs have pages $(pdf_pages) ($shown after the window): the window's jobs were made twice"
  if [ "$1" = kill ]; then
    expected=$(printf '%s\n' $shown 2 | sort -n | tr '\n' ' ' | sed 's/ $//')
    pages_are "$expected" || fail "($1) the PDFs have pages $(pdf_pages), $expected expected"
  fi
}

window_then_end kill
window_then_end term
window_then_end hup
window_then_end command

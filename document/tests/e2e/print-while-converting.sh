#!/usr/bin/env bash
# print-while-converting.sh BIN ROOT
# A print is not kept waiting for another job's PDF, in processes: with the printer set up
# by the setup of BIN in a fresh machine root ROOT (saving without a window), a long job's
# PDF is being written when a second program prints; that program's start and end are
# answered (it ends) while the first PDF is still beside its name, and then both PDFs
# come, in the order of the jobs. Exit code 0 when all of that holds; otherwise it says
# which step did not come.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing 'printdemo*.log'

setup_fresh_root
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0

"$bin/printdemo" --printer "$printer" --pages 2000 >"$root/printdemo-long.log" 2>&1 || fail "the long print failed"
wait_for "the PDF of the long print being written" partial_pdf_exists
# The second print's start and end wait for the dispatcher's answers; the PDF it waits
# behind takes many times as long as this print.
"$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo-short.log" 2>&1 || fail "the short print failed"
[ "$(pdfs)" -eq 0 ] && partial_pdf_exists ||
  fail "the short print was answered only once the long job's PDF was whole ($(pdfs) PDFs)"
wait_for "the PDFs of both prints" pdfs_at_least 2
first=$(ls -tr "$out"/*.pdf | head -n 1)
pages=$(qpdf --show-npages "$first") || fail "$first is no whole PDF"
[ "$pages" -eq 2000 ] || fail "the first PDF made has $pages pages, the long job's 2000 expected"

#!/usr/bin/env bash
# print-to-pdf.sh BIN ROOT [COLLECT]
# The main job end to end, in processes: installs the product printer with the setup of BIN
# into a fresh machine root ROOT, makes saving without a window the printer's setting (and
# "CollectJobs" COLLECT when given), prints two documents with printdemo and waits for the
# PDFs in the user's documents folder. Checks them (qpdf, pdftotext), that no spool file is
# left, and prints each PDF's path on a line of its own. Exit code 0 when all of that holds; otherwise it says what is missing.
set -eu
bin=$1 root=$2 collect=${3:-}
printer="Vantrel Orbisk"
expected=2
[ -n "$collect" ] && expected=$((2 / collect))

. "$(dirname "$0")/fresh-root.sh"

fail() {
  echo "print-to-pdf: $*" >&2
  [ -f "$root/dispatcher.log" ] && sed 's/^/  dispatcher: /' "$root/dispatcher.log" >&2
  exit 1
}

setup_fresh_root
# Saved without a window, and not opened in a viewer afterwards.
if [ -n "$collect" ]; then
  "$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0 CollectJobs "$collect"
else
  "$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0
fi

for n in 1 2; do
  "$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo$n.log" 2>&1 ||
    fail "printing document $n failed: $(cat "$root/printdemo$n.log")"
done

# The dispatcher converts in the background. A PDF is written beside its name and moved
# into place whole, but the name may stand empty meanwhile: wait, at most a minute, for the
# expected number of PDFs that end in %%EOF.
pdfs() { find "$out" -name '*.pdf' 2>/dev/null | sort; }
whole() { pdfs | while IFS= read -r pdf; do tail -c 64 "$pdf" | grep -q '%%EOF' && echo "$pdf"; done | wc -l; }
deadline=$(($(date +%s) + 60))
while [ "$(whole)" -lt "$expected" ]; do
  [ "$(date +%s)" -lt "$deadline" ] ||
    fail "$(whole) complete PDF files in $out after a minute, $expected expected; there: $(pdfs | tr '\n' ' ')"
  sleep 0.1
done
[ "$(pdfs | wc -l)" -eq "$expected" ] ||
  fail "$(pdfs | wc -l) PDF files in $out, $expected expected: $(pdfs | tr '\n' ' ')"

pdfs | while IFS= read -r pdf; do
  problems=$(qpdf --check "$pdf" 2>&1) || fail "qpdf --check $pdf: $problems"
  text=$(pdftotext "$pdf" - 2>&1) || fail "pdftotext $pdf: $text"
  echo "$text" | grep -q "Orbisk sample page 1" || fail "$pdf lacks the sample's text"
  pages=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
  [ "$pages" -eq $((4 / expected)) ] || fail "$pdf has $pages pages, $((4 / expected)) expected"
  echo "$pdf"
done

# No spool file is left: every file that begins as a print job goes once its PDF is saved
# (the job file goes once its PDF is in place, so wait for that as well).
left() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \;; }
deadline=$(($(date +%s) + 60))
while [ -n "$(left)" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "spool files left a minute after the PDFs: $(left)"
  sleep 0.1
done

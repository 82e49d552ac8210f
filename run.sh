#!/usr/bin/env bash
# Installs what is missing, builds a release tree and runs the system's main job: in a
# machine root of its own it installs the PDF printer with the setup (orvinst2 /quiet),
# makes saving without a window its setting, prints two documents with printdemo through
# GDI, the printer driver, the spooler and the dispatcher, waits for the PDFs in that
# root's documents folder and prints where they are. vt2pdf and vtsample are built as
# well, for spool files on disk.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target orvui2a orvdes2a orvr232 orvdis2a orvgraf2-2K orvint2-2K orvmon2 orvmon2a orvuser2 orvinst2 \
  printer-settings printdemo vt2pdf vtsample vtdump regedit-dump named-objects

root="$build/run/root"
echo
echo "Printing two documents to the PDF printer in the machine root $root ..."
pdfs=$(document/tests/e2e/print-to-pdf.sh "$build/bin" "$root")
echo
echo "The PDFs, in the documents folder of that machine root:"
echo "$pdfs" | sed 's/^/  /'

# With a display, a further print shows the document window: its preview and tabs, Save
# through the save dialog, View, E-mail. Without one (or not at a terminal) the
# windowless save above is all.
if [ -n "${DISPLAY:-}" ] && [ -z "${ORV2_HEADLESS:-}" ] && [ -t 0 ]; then
  ORV2_ROOT=$(cd "$root" && pwd)
  export ORV2_ROOT XDG_DOCUMENTS_DIR="$ORV2_ROOT/Documents"
  "$build/bin/printer-settings" "Vantrel Orbisk" ShowDlg 0 PdfAction 0
  echo
  echo "Printing a document with the document window shown: save it with Save..., then close the window."
  "$build/bin/printdemo" --printer "Vantrel Orbisk" --pages 3 >/dev/null
  read -r -p "Press Enter once you have closed the document window. " _
  "$build/bin/orvdis2a" /kill /silent >/dev/null 2>&1 || true
  echo "The PDFs now in that documents folder:"
  find "$XDG_DOCUMENTS_DIR" -name '*.pdf' | sort | sed 's/^/  /'
fi

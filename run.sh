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
  printer-settings printdemo vt2pdf vtsample vtdump regedit-dump

root="$build/run/root"
echo
echo "Printing two documents to the PDF printer in the machine root $root ..."
pdfs=$(document/tests/e2e/print-to-pdf.sh "$build/bin" "$root")
echo
echo "The PDFs, in the documents folder of that machine root:"
echo "$pdfs" | sed 's/^/  /'

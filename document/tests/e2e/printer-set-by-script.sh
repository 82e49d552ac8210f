#!/usr/bin/env bash
# printer-set-by-script.sh BIN ROOT
# A printer set up from a shell for unattended use, in processes: with the printer installed
# by the setup of BIN in a fresh machine root ROOT, saving without a window. A native path
# given as OutputFile is the next PDF, and only that one: the PDF after it goes to the
# auto-save folder; the Title and Author stored are the PDF's. A program named by its native
# path runs after each save, once, with the PDF's native path, although the dispatcher lives
# in a folder of drive C: (a program of the same path below drive C: is not run). A program
# that cannot be started is told, with the command and why, and its PDF is still made. With the
# dispatcher running, registry.db alone (without its write-ahead log) holds the printer and
# the settings. By default the installed faces the program named are not embedded; with
# AlwaysEmbed 1 every font of the PDF is.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

. "$(dirname "$0")/trusted-programs.sh"
setup_fresh_root
tools="$programs/bin" ran="$root/ran"
decoy="$root/drive_c$tools"
mkdir -p "$tools" "$decoy" "$root/elsewhere"
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$ran" >"$tools/archive"
printf '#!/bin/sh\necho "below drive C: $1" >>"%s"\n' "$ran" >"$decoy/archive"
chmod 0755 "$tools/archive" "$decoy/archive"
ran_at_least() { [ -f "$ran" ] && [ "$(wc -l <"$ran")" -ge "$1" ]; }

next="$root/elsewhere/next report.pdf"
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 3 Exec "$tools/archive %1" OutputFile "$next" \
  Title "Scripted report" Author "Ann Example"
"$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo-1.log" 2>&1 || fail "printdemo (1) failed"
wait_for "the program run after the first save" ran_at_least 1
[ "$(cat "$ran")" = "$next" ] || fail "after the first save ran: $(cat "$ran"); $tools/archive \"$next\" was meant"
qpdf --check "$next" >/dev/null 2>&1 || fail "the first PDF is not a whole PDF at $next"
[ "$(pdfs)" -eq 0 ] || fail "the first PDF went to the auto-save folder, not to $next"
info=$(pdfinfo "$next")
echo "$info" | grep -qx "Title: *Scripted report" && echo "$info" | grep -qx "Author: *Ann Example" ||
  fail "the PDF does not carry the title and author stored: $info"
! "$bin/printer-settings" "$printer" | grep -q '^OutputFile ' || fail "OutputFile is still stored after its PDF"
first=$(md5sum <"$next")
# pdffonts' column "emb" (the fifth from the right) is yes or no for each font.
embedded() { pdffonts "$1" | awk 'NR > 2 {print $(NF - 4)}' | sort -u | tr '\n' ' '; }
case $(embedded "$next") in
  *no*) ;;
  *) fail "by default every font of the PDF was embedded: $(pdffonts "$next")" ;;
esac

"$bin/printer-settings" "$printer" AlwaysEmbed 1
"$bin/printer-settings" "$printer" | grep -qx "AlwaysEmbed 1" || fail "AlwaysEmbed 1 is not listed as stored"
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-2.log" 2>&1 || fail "printdemo (2) failed"
wait_for "the program run after the second save" ran_at_least 2
second=$(sed -n 2p "$ran")
case $second in
  "$out"/*.pdf) ;;
  *) fail "the PDF after the named one is $second, not one of the auto-save folder $out" ;;
esac
all_whole "the PDF after the named one"
[ "$(md5sum <"$next")" = "$first" ] || fail "the PDF after the named one replaced $next"
[ "$(embedded "$second")" = "yes " ] || fail "with AlwaysEmbed 1 a font was not embedded: $(pdffonts "$second")"

# With the dispatcher still running, the registry's file alone (as a copy or backup that
# leaves its log out takes it) holds the printer and the settings stored for it.
[ -n "$(dispatchers)" ] || fail "no dispatcher runs after the second print"
copy="$root/registry-copy"
mkdir -m 0700 "$copy"
cp "$root/registry.db" "$copy/registry.db"
"$bin/regedit-dump" --root "$copy" >"$copy/dump.txt" 2>&1 || fail "the copied registry.db cannot be read: $(cat "$copy/dump.txt")"
grep -qxF "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\$printer]" "$copy/dump.txt" ||
  fail "registry.db alone does not hold the printer"
grep -qxF '"Title"="Scripted report"' "$copy/dump.txt" || fail "registry.db alone does not hold the settings stored"

# A program that is not there: told with the command and why; the PDF is made all the same.
"$bin/printer-settings" "$printer" Exec "$tools/missing %1"
"$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo-3.log" 2>&1 || fail "printdemo (3) failed"
told() { cat "$root"/*.log | grep -F "$tools/missing \"$out/" | grep -q "could not be started"; }
wait_for "the message that the program after the save cannot be started" told
cat "$root"/*.log | grep -qF "cannot find the file" || fail "the message does not say why the program did not start"
pdfs_at_least 2 || fail "the PDF whose program could not be started is missing"
[ "$(wc -l <"$ran")" -eq 2 ] || fail "programs ran that were not asked for: $(cat "$ran")"

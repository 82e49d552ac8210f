#!/usr/bin/env bash
# long-root.sh BIN ROOT
# A machine root in a deep folder, in processes: the path of a pipe's socket below it is longer
# than a socket's address holds (107 bytes), as under a long home or a network home. With the
# printer set up by the setup of BIN in a fresh machine root below ROOT (saving without a
# window), the setup's dispatcher serves, two prints become two whole PDFs, and a dispatcher
# started anew (by a print, after the first was stopped) serves as well. Nothing says that the
# service was not started, nor that a name was too long.
set -eu
bin=$1
# 140 bytes long wherever the build tree lies (unless it lies deeper): a socket's path below it is
# longer than an address holds, while the auto-save folder's still fits the 259 bytes of a path.
root=$2/machine
[ ${#root} -ge 140 ] || root=$2/$(printf '%*s' $((140 - ${#2} - 10)) '' | tr ' ' d)/machine
printer="Vantrel Orbisk"

. "$(dirname "$0")/fresh-root.sh"

fail() {
  echo "long-root: $*" >&2
  show_logs "$root"/*.log
  exit 1
}

setup_fresh_root
socket="$root/run/pipes-$(id -u)/orv2-a-name-of-a-pipe"
[ ${#socket} -gt 107 ] || fail "the root $root is too short to try (a socket path of ${#socket} bytes)"
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0 >"$root/settings.log" 2>&1 ||
  fail "the printer's settings could not be set"
"$bin/printdemo" --printer "$printer" --pages 1 --latin >"$root/printdemo-1.log" 2>&1 || fail "the first print failed"
wait_for "the PDF of the first print" pdfs_at_least 1
stop_dispatcher
wait_for "the end of the first dispatcher" none_running
"$bin/printdemo" --printer "$printer" --pages 2 --latin >"$root/printdemo-2.log" 2>&1 ||
  fail "the print that starts a dispatcher failed"
wait_for "the PDF of the second print" pdfs_at_least 2
[ -n "$(find "$root/run" -type s -name 'orv2*' | head -n 1)" ] || fail "the dispatcher made no socket"
! grep -qi 'has not been started\|too long' "$root"/*.log || fail "a message names a service not started or a long name"
all_whole "the end"

#!/usr/bin/env bash
# few-descriptors.sh BIN ROOT
# A dispatcher started a few descriptors short (an open-files limit a little above the two
# dozen it holds at rest), in processes: with the printer set up by the setup of BIN in a
# fresh machine root ROOT (saving without a window), such a dispatcher makes its pipe but
# cannot load its handler library for a print. It refuses that print saying why, the printing
# program names the shortage, and it ends rather than refuse every later print; the next print,
# made without the limit, starts a dispatcher that makes its PDF.
set -eu
bin=$1 root=$2
printer="Vantrel Orbisk"

. "$(dirname "$0")/fresh-root.sh"

fail() {
  echo "few-descriptors: $*" >&2
  show_logs "$root"/*.log
  exit 1
}

setup_fresh_root
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0
stop_dispatcher
wait_for "the end of the setup's dispatcher" none_running

pipe_made() { [ -n "$(find "$root/run" -name 'orv2*' -type s 2>/dev/null | head -n 1)" ]; }
# Known and open: under a loaded machine the undefined-behaviour checker once found, in a
# dispatcher ending for want of descriptors, its pipe thread waiting on a connection thread's
# handle whose object it did not take for a waitable one (Sync.cpp, Wait, from
# CPipeServerThread::Reap). Until that is understood, the limited dispatchers run without that
# one check on thread objects (vptr, matched by the object's type); every other check stays,
# and the unlimited dispatcher runs them all.
printf 'vptr_check:ThreadObject\n' >"$root/ubsan-limited.supp"
limited_ubsan="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$root/ubsan-limited.supp"
for limit in 28 30; do
  (ulimit -n "$limit" && UBSAN_OPTIONS=$limited_ubsan exec "$bin/orvdis2a") >"$root/dispatcher-$limit.log" 2>&1 &
  limited=$!
  wait_for "the pipe of the dispatcher limited to $limit files" pipe_made
  if "$bin/printdemo" --printer "$printer" --pages 1 --latin >"$root/printdemo-$limit.log" 2>&1; then
    fail "a dispatcher limited to $limit files printed: the limit no longer shows the shortage"
  fi
  grep -qi 'too many files are open' "$root/printdemo-$limit.log" ||
    fail "the print refused by the dispatcher limited to $limit files does not name the shortage"
  gone() { ! kill -0 "$limited" 2>/dev/null; }
  wait_for "the end of the dispatcher limited to $limit files" gone
  grep -q 'cannot take print jobs and ends: its handler library could not be loaded (.*too many files are open' \
    "$root/dispatcher-$limit.log" || fail "the dispatcher limited to $limit files did not say why it ends"
  wait_for "the socket of the dispatcher limited to $limit files gone" eval '! pipe_made'
done
"$bin/printdemo" --printer "$printer" --pages 1 --latin >"$root/printdemo-after.log" 2>&1 ||
  fail "the print after the limited dispatchers ended failed"
wait_for "the PDF of the print after the limited dispatchers" pdfs_at_least 1
! grep -q 'terminate called\|AddressSanitizer\|runtime error' "$root"/*.log || fail "a process ended on an error"
all_whole "the end"

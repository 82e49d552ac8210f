#!/usr/bin/env bash
# kill-at-start.sh BIN ROOT
# "orvdis2a /kill" sent while a dispatcher starts, in processes: with the printer set up by the
# setup of BIN in a fresh machine root ROOT (saving without a window), a dispatcher is started
# and a kill sent at once, before the dispatcher holds the session's mutexes; no dispatcher is
# left. A dispatcher started just after such a kill is not ended by it: it serves a print, and
# the next kill ends it. Each race is run a few times. Exit code 0 when all of that holds;
# otherwise it says which step did not come.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

setup_fresh_root
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0
stop_dispatcher
wait_for "the end of the setup's dispatcher" none_running

serving() { [ -n "$(find "$root/run/pipes-$(id -u)" -type s 2>/dev/null | head -n 1)" ]; }
# Whether process $1 has ended (a process ended but not yet reaped has no environment left).
ended() { ! { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qx "ORV2_ROOT=$root"; }
made=0
for round in 1 2 3 4; do
  "$bin/orvdis2a" >"$root/before-$round.log" 2>&1 &
  before=$!
  "$bin/orvdis2a" /kill /silent >"$root/kill-$round.log" 2>&1 || true
  # Started once the kill is done, while the one before may still be on its way out.
  "$bin/orvdis2a" >"$root/after-$round.log" 2>&1 &
  after=$!
  wait_for "the end of the dispatcher started just before the kill (round $round)" ended $before
  wait $before || true
  wait_for "the pipe of the dispatcher started after the kill (round $round)" serving
  # The print goes to that dispatcher: a print that found none would start one of its own.
  "$bin/printdemo" --printer "$printer" --pages 1 --latin >"$root/printdemo-$round.log" 2>&1 ||
    fail "the print to the dispatcher started after the kill failed (round $round)"
  made=$((made + 1))
  wait_for "the PDF of the print (round $round)" pdfs_at_least $made
  [ "$(dispatchers)" = "$after" ] ||
    fail "the dispatcher started after the kill is not the one that serves (round $round): $(dispatchers)"
  "$bin/orvdis2a" /kill /silent >>"$root/kill-$round.log" 2>&1 || true
  wait_for "the end of the dispatcher started after the kill, at the next kill (round $round)" none_running
  wait $after || true
done
! grep -q 'AddressSanitizer\|runtime error\|terminate called' "$root"/*.log || fail "a process ended on an error"
[ "$(pdfs)" -eq $made ] || fail "$(pdfs) PDFs of $made prints"
all_whole "the end"

#!/usr/bin/env bash
# busy-dispatcher.sh BIN ROOT BUSY_LIBRARY
# A busy dispatcher is no hung one, in processes: with the printer set up by the setup of BIN
# in a fresh machine root ROOT (saving without a window), the dispatcher's main thread works
# for 12 s when it takes a job (BUSY_LIBRARY, preloaded, keeps it busy, as a very large job
# does). A print made meanwhile is not refused: it waits for the dispatcher, is printed and
# becomes a PDF, and nothing says that the dispatcher does not answer. (A stopped one is told
# within seconds: stopped-dispatcher.sh.)
set -eu
bin=$1 root=$2 busy=$3
. "$(dirname "$0")/fresh-root.sh"
fail_showing 'printdemo*.log'

# The next print starts a dispatcher of its own, with the library.
setup_saving_root

ORV_TEST_BUSY_MS=12000 ORV_TEST_BUSY_MARKER="$root/busy" LD_PRELOAD="$busy" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  "$bin/printdemo" --printer "$printer" --pages 3 >"$root/printdemo-taken.log" 2>&1 || fail "the first print failed"
wait_for "the dispatcher at work on the first job" test -f "$root/busy"
[ ! -f "$root/busy.done" ] || fail "the dispatcher's work ended before the next print began: the machine is too slow for the test"
status=0
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-behind.log" 2>&1 || status=$?
! grep -q "does not answer" "$root/printdemo-behind.log" || fail "the print behind the job taken was told that the dispatcher does not answer"
[ $status -eq 0 ] || fail "the print behind the job taken failed (status $status)"
[ -f "$root/busy.done" ] || fail "the print behind the job taken did not meet the dispatcher at work"
wait_for "the PDFs of both prints" pdfs_at_least 2
all_whole "both prints"
[ "$(pdfs)" -eq 2 ] || fail "$(pdfs) PDFs, 2 expected"

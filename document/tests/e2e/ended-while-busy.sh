#!/usr/bin/env bash
# ended-while-busy.sh BIN ROOT BUSY_LIBRARY
# A dispatcher whose window thread is held by work that does not look at its messages (a
# long paste into a field holds it so; here BUSY_LIBRARY, preloaded, keeps it working for ten
# minutes on the job it takes) still ends, in processes, at SIGTERM and at "orvdis2a /kill",
# keeping its job as a kill does: with the printer set up by the setup of BIN in a fresh
# machine root ROOT (saving without a window), the next print makes a PDF of the kept job and
# one of its own. Exit code 0 when all of that holds; otherwise it says which step did not come.
set -eu
bin=$1 root=$2 busy=$3
printer="Vantrel Orbisk"

. "$(dirname "$0")/fresh-root.sh"

fail() {
  echo "ended-while-busy: $*" >&2
  show_logs "$root"/*.log
  exit 1
}

# The next print starts a dispatcher of its own, with the library.
setup_saving_root

made=0
for way in term command; do
  ORV_TEST_BUSY_MS=600000 ORV_TEST_BUSY_MARKER="$root/busy-$way" LD_PRELOAD="$busy" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$bin/printdemo" --printer "$printer" --pages 3 >"$root/printdemo-$way.log" 2>&1 || fail "the print ($way) failed"
  wait_for "the dispatcher at work on the job ($way)" test -f "$root/busy-$way"
  pid=$(dispatchers)
  [ -n "$pid" ] || fail "no dispatcher works on the job ($way)"
  case $way in
    term) kill -TERM $pid ;;
    command) "$bin/orvdis2a" /kill /silent >"$root/kill-$way.log" 2>&1 || fail "orvdis2a /kill failed" ;;
  esac
  wait_for "the end of the busy dispatcher ($way)" none_running
  [ ! -f "$root/busy-$way.done" ] || fail "the dispatcher's work ended before the dispatcher did ($way)"
  [ "$(pdfs)" -eq $made ] || fail "a PDF was made of the job the dispatcher was busy with ($way)"
  # The next print's dispatcher (without the library) makes the kept job and its own.
  "$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-$way-next.log" 2>&1 ||
    fail "the print after the end ($way) failed"
  made=$((made + 2))
  wait_for "the PDFs of the kept job and of the print after the end ($way)" pdfs_at_least $made
  all_whole "$way"
  stop_dispatcher
  wait_for "the end of the dispatcher after ($way)" none_running
done
[ "$(pdfs)" -eq $made ] || fail "$(pdfs) PDFs, $made expected"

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

setup_saving_root

pipe_made() { [ -n "$(find "$root/run" -name 'orv2*' -type s 2>/dev/null | head -n 1)" ]; }
# The undefined-behaviour checker looks at a vtable's memory through a pipe it makes for the
# purpose (its accessibility probe); with no descriptor left it takes a sound object for one
# with an invalid vptr and says so. Those reports, of the limited dispatchers alone, are the
# checker's own want of a descriptor: the limited dispatchers go on past them, and the check at
# the end leaves them out, while every other report of any process fails the test.
limited_ubsan="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=0"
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
# A vptr report of a limited dispatcher is three lines: the runtime error, "object has invalid
# vptr" (or "object is of type") and the bytes; any runtime error without that note counts.
checker_reports() {
  for log in "$root"/*.log; do
    case $log in
      */dispatcher-28.log | */dispatcher-30.log)
        awk '/runtime error: member call on address .* which does not point to an object of type/ {pending = $0; next}
             pending != "" && /note: object (has invalid vptr|is of type)/ {pending = ""; next}
             pending != "" {print pending; pending = ""}
             /terminate called|AddressSanitizer|runtime error/ {print}
             END {if (pending != "") print pending}' "$log" ;;
      *) grep 'terminate called\|AddressSanitizer\|runtime error' "$log" || true ;;
    esac
  done
}
[ -z "$(checker_reports)" ] || fail "a process ended on an error: $(checker_reports)"
all_whole "the end"

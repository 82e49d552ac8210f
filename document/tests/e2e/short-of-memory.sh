#!/usr/bin/env bash
# short-of-memory.sh BIN ROOT
# Memory that runs short is the machine's state, not a fault of the job, in processes: with the
# printer set up by the setup of BIN in a fresh machine root ROOT (saving without a window), a
# dispatcher that cannot have a large block of memory takes four prints: two small ones and,
# between them, one whose conversion needs a block of megabytes (a line of a million points on
# each of its pages, a record the converter takes whole) and a 1-page
# one whose opening already needs a 2.2 MB block (a font-alias list of 17,000 pairs in its
# trailer, which the reader library takes whole on the opening's own thread). The small ones
# become PDFs; the two large ones are kept on the list of kept jobs, each told once, by a
# message that names the shortage and the job, not an internal error nor a job that cannot be
# read. A second start under the same limit offers them, fails the same way and keeps them
# again, unchanged (a job taken for unreadable would now be set aside). A start without the
# limit makes them. A print made between the two starts offers them again, and their shortage
# is not told again in that session. Each job becomes one whole PDF of its own pages, and nothing is set aside
# as damaged.
# How memory is made short: the sanitizer tree's allocator refuses every block above 2 MB
# (ASan's max_allocation_size_mb, with allocator_may_return_null so that the refusal reaches
# the program as a failed allocation). An address-space limit (prlimit --as, ulimit -v) cannot
# serve there, as the sanitizer reserves terabytes of address space at its start; a tree
# without the sanitizer is skipped (exit code 77).
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

if ! ldd "$bin/orvdis2a" | grep -q libasan; then
  echo "short-of-memory: skipped: $bin/orvdis2a is not built with the address sanitizer, whose allocator limit the test uses"
  exit 77
fi

setup_saving_root

limited="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:max_allocation_size_mb=2"
listed_jobs() { "$bin/regedit-dump" HKU 2>/dev/null | sed -n '/\\TempFiles\]$/,/^$/p' | grep -c '~OR' || true; }
shortage_told() { [ "$(cat "$root"/dispatcher-*.log | grep -c "$1")" -ge "$2" ]; }
nothing_damaged() {
  [ -z "$(find "$root/drive_c" -type d -name damaged)" ] ||
    fail "$1: a job was set aside as damaged: $(find "$root/drive_c" -path '*damaged*')"
}
print() { "$bin/printdemo" --printer "$printer" "$@" >>"$root/printdemo.log" 2>&1 || fail "printdemo $* failed"; }
short="not enough memory to convert the 5-page job"
# The opening's shortage, in the words of the reader library that met it on its own thread.
short_opening="not enough memory to read it (could not allocate opcode data buffer"
unreadable_told() { grep -l 'cannot be read' "$root"/dispatcher-*.log || true; }
told() { cat "$root"/dispatcher-*.log | grep -c "$1" || true; }
# Each shortage is told by one message, which keeps the job: the reader library shows no box of
# its own beside it, and no job is told as one that cannot be read.
told_once_each() {
  [ "$(told 'There is not enough memory')" -eq 0 ] ||
    fail "$1: the reader told its shortage in a box of its own: $(grep -h -A1 'There is not enough memory' "$root"/dispatcher-*.log)"
  [ -z "$(unreadable_told)" ] || fail "$1: a job was told as one that cannot be read in $(unreadable_told)"
}

# (1) The dispatcher short of memory takes all four prints.
ASAN_OPTIONS=$limited "$bin/orvdis2a" >"$root/dispatcher-limited.log" 2>&1 &
print --pages 3 --latin
print --pages 5 --long-line
print --pages 1 --latin --aliases 17000
print --pages 2 --latin
wait_for "the PDFs of the two small jobs" pdfs_at_least 2
wait_for "the message that the large job is kept for want of memory" shortage_told "$short" 1
wait_for "the message that the job whose opening ran short is kept" shortage_told "$short_opening" 1
grep -q 'the job is kept in' "$root/dispatcher-limited.log" || fail "the message does not say that the job is kept"
! grep -qi 'internal error' "$root"/*.log || fail "a message speaks of an internal error, not of the memory that ran short"
[ "$(listed_jobs)" -eq 2 ] || fail "$(listed_jobs) jobs on the list of kept jobs, 2 (the large ones) expected"
told_once_each "(1)"
nothing_damaged "(1)"

# (1b) A later print under the same limit offers the kept jobs again: they stay kept, and their
# shortage, told once in this session, is not told again (a note in the log says so).
told_converting=$(told "$short") told_opening=$(told "$short_opening")
print --pages 1 --latin
wait_for "the PDF of the later small print" pdfs_at_least 3
told_before() { [ "$(told 'as the user was told before in this session')" -ge 2 ]; }
wait_for "the kept jobs offered again by the later print" told_before
[ "$(told "$short")" -eq "$told_converting" ] && [ "$(told "$short_opening")" -eq "$told_opening" ] ||
  fail "(1b) a kept job's shortage was told again in the same session"
[ "$(listed_jobs)" -eq 2 ] || fail "$(listed_jobs) jobs on the list of kept jobs after the later print, 2 expected"

# (2) Started again under the same limit: offered, short of memory again, kept again.
told_converting=$(told "$short") told_opening=$(told "$short_opening")
stop_dispatcher
wait_for "the end of the limited dispatcher" none_running
ASAN_OPTIONS=$limited "$bin/orvdis2a" >"$root/dispatcher-again.log" 2>&1 &
wait_for "the large job's shortage told at the second start" shortage_told "$short" $((told_converting + 1))
wait_for "the opening's shortage told at the second start" shortage_told "$short_opening" $((told_opening + 1))
[ "$(listed_jobs)" -eq 2 ] || fail "$(listed_jobs) jobs on the list of kept jobs after the second start, 2 expected"
told_once_each "(2)"
nothing_damaged "(2)"
[ "$(pdfs)" -eq 3 ] || fail "$(pdfs) PDFs after the second start, 3 expected"

# (3) Started without the limit: the large jobs are made, once.
stop_dispatcher
wait_for "the end of the second limited dispatcher" none_running
"$bin/orvdis2a" >"$root/dispatcher-free.log" 2>&1 &
wait_for "the PDFs of the large jobs" pdfs_at_least 5
wait_for "the list of kept jobs empty" test "$(listed_jobs)" -eq 0
all_whole "(3)"
nothing_damaged "(3)"
pages=$(find "$out" -name '*.pdf' -exec pdfinfo {} \; | sed -n 's/^Pages:[[:space:]]*//p' | sort -n | tr '\n' ' ')
[ "$pages" = "1 1 2 3 5 " ] || fail "the PDFs hold $pages pages, one PDF each of 1, 1, 2, 3 and 5 expected"

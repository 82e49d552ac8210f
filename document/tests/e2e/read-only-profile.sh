#!/usr/bin/env bash
# read-only-profile.sh BIN ROOT
# A dispatcher started while the machine root cannot be written (a profile mounted read-only)
# does not keep the session's place without serving, in processes: with the printer set up by
# the setup of BIN in a fresh machine root ROOT (saving without a window), the root is made
# read-only in a mount namespace of the script's own and the dispatcher started as the logon
# start starts it. It says why it cannot take print jobs and ends; a print meanwhile is refused
# naming the folder that cannot be written. Once the root can be written again, the next print
# starts a dispatcher that serves, and becomes a whole PDF.
# Skipped (exit code 77) where the machine allows no mount namespace.
set -eu
bin=$1 root=$2

. "$(dirname "$0")/private-mounts.sh"

printer="Vantrel Orbisk"
. "$(dirname "$0")/fresh-root.sh"

# The dispatcher's log lies beside the root, which it cannot write.
log="$root-dispatcher.log"
fail() {
  echo "read-only-profile: $*" >&2
  show_logs "$root"/*.log "$log"
  exit 1
}

setup_saving_root

mount --bind "$root" "$root" || fail "the machine root cannot be bound onto itself"
mount -o remount,bind,ro "$root" || fail "the machine root cannot be made read-only"
trap 'umount "$root" 2>/dev/null || true; stop_dispatcher' EXIT
touch "$root/probe" 2>/dev/null && fail "the read-only machine root can still be written"

"$bin/orvdis2a" >"$log" 2>&1 &
started=$!
ended() { ! kill -0 "$started" 2>/dev/null; }
wait_for "the end of the dispatcher that cannot serve" ended
grep -q "cannot take print jobs" "$log" || fail "the dispatcher that cannot serve did not say why"
none_running || fail "a dispatcher of the read-only root still runs"

# A print made meanwhile is refused with the real cause: the root's folder cannot be written.
if "$bin/printdemo" --printer "$printer" --pages 2 >"$log.printdemo" 2>&1; then
  fail "a print while the root is read-only was taken: $(cat "$log.printdemo")"
fi
grep -q "spool folder $root/.* cannot be written (Read-only file system)" "$log.printdemo" &&
  grep "^printdemo:" "$log.printdemo" | grep -q "write protected" ||
  fail "a print while the root is read-only was not refused for that: $(cat "$log.printdemo")"

umount "$root" || fail "the machine root cannot be made writable again"
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-writable.log" 2>&1 ||
  fail "the print once the root can be written again failed: $(cat "$root/printdemo-writable.log")"
wait_for "the PDF of the print once the root can be written again" pdfs_at_least 1
all_whole "once the root can be written again"

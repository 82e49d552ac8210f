#!/usr/bin/env bash
# full-shared-memory.sh BIN ROOT
# A print while the shared-memory folder is full (any user can fill /dev/shm), in
# processes: with the printer set up by the setup of BIN in a fresh machine root ROOT and no
# dispatcher running, /dev/shm is a small full tmpfs of a mount namespace of the script's
# own. The print fails, and the printing program is told there is not enough space, not
# that a service was never started. Skipped (exit code 77) where the machine allows no
# mount namespace.
set -eu
bin=$1 root=$2

. "$(dirname "$0")/private-mounts.sh"

. "$(dirname "$0")/fresh-root.sh"
fail_showing printdemo.log

setup_fresh_root
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0
stop_dispatcher
wait_for "the end of the dispatcher the setup started" none_running

mount -t tmpfs -o size=256k,mode=1777 tmpfs /dev/shm || fail "a small tmpfs cannot be mounted on /dev/shm"
dd if=/dev/zero of=/dev/shm/filler bs=4096 >/dev/null 2>&1 || true

if "$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo.log" 2>&1; then
  fail "the print succeeded on a full /dev/shm"
fi
grep -q "not enough space" "$root/printdemo.log" || fail "the printing program was not told there is not enough space"
! grep -q "error 1062" "$root/printdemo.log" || fail "the printing program was told that a service has not been started"

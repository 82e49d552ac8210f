#!/usr/bin/env bash
# full-disk-conversion.sh BIN ROOT
# A disk that fills while a job becomes a PDF, in processes: with the printer set up by the
# setup of BIN in a fresh machine root ROOT (saving without a window), the auto-save folder
# is a small, nearly full tmpfs of a mount namespace of the script's own. A print of many
# pages cannot be written there: the dispatcher says so in exactly one message, which names
# the file and that the disk is full and keeps the job, and no message blames a record of
# the job. Once there is room, the next print brings the kept job back as a PDF of its own.
# Then the folder's drive turns read-only: the message says that the drive is write
# protected (not that the user may not write there) and names the file, and the job is kept
# until the drive can be written again. A setup into a machine root on a disk too small for it
# says that the disk is full (not that a file is missing) and changes nothing.
# Skipped (exit code 77) where the machine allows no mount namespace.
set -eu
bin=$1 root=$2

. "$(dirname "$0")/private-mounts.sh"

. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

setup_fresh_root
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0

# The dispatcher the setup started writes its messages to the setup's log, one line each
# beginning with its name (a message may go on over further lines).
messages() { cat "$root"/*.log | grep '^orvdis2a: ' || true; }
kept_message() { cat "$root"/*.log | grep -q 'the job is kept in'; }
kept_messages() { cat "$root"/*.log | grep -c 'the job is kept in' || true; }
more_kept_than() { [ "$(kept_messages)" -gt "$1" ]; }
# one_message_saying BEFORE WHAT WORDS FOLDER: exactly one message came after the first BEFORE
# ones for WHAT, and it says WORDS and names a file within FOLDER; it is left in `said`.
one_message_saying() {
  said=$(messages | tail -n +$(($1 + 1)))
  [ "$(echo "$said" | wc -l)" -eq 1 ] || fail "more than one message for one $2: $said"
  case $said in
    *"$3"*) ;;
    *) fail "the message does not say \"$3\" for the $2: $said" ;;
  esac
  case $said in
    *"$4"*) ;;
    *) fail "the message does not name the file in the auto-save folder: $said" ;;
  esac
}
before=$(messages | wc -l)

mkdir -p "$out"
mount -t tmpfs -o size=512k,mode=0700 tmpfs "$out" || fail "a small tmpfs cannot be mounted on $out"
# 64 KB left: the header and the first pages fit, the rest of 20 pages does not.
dd if=/dev/zero of="$out/filler" bs=4096 count=112 >/dev/null 2>&1 ||
  fail "the filler of the small tmpfs could not be written"

"$bin/printdemo" --printer "$printer" --pages 20 >"$root/printdemo-full.log" 2>&1 || fail "printdemo (full disk) failed"
wait_for "the message that the job printed on a full disk is kept" kept_message

one_message_saying "$before" "full disk" "not enough space" /AutoSave/
! grep -q 'record at offset' "$root"/*.log || fail "a record of the job was blamed for the full disk: $said"
[ "$(pdfs)" -eq 0 ] || fail "a PDF was left in the full auto-save folder"

# Room again: the next print brings the kept job back, whole.
rm -f "$out/filler"
"$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo-next.log" 2>&1 || fail "printdemo (next) failed"
wait_for "the PDFs of the kept job and of the print after it" pdfs_at_least 2
all_whole "after the full disk"

# A drive that takes no writes at all.
before=$(messages | wc -l) kept=$(kept_messages) made=$(pdfs)
mount -o remount,ro "$out" || fail "the small tmpfs on $out cannot be made read-only"
"$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo-ro.log" 2>&1 || fail "printdemo (read-only) failed"
wait_for "the message that the job printed onto a read-only drive is kept" more_kept_than "$kept"
one_message_saying "$before" "read-only drive" "write protected" "$out/"
mount -o remount,rw "$out" || fail "the small tmpfs on $out cannot be made writable again"
"$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo-rw.log" 2>&1 || fail "printdemo (writable) failed"
wait_for "the PDFs of the job kept on the read-only drive and of the print after it" pdfs_at_least $((made + 2))
all_whole "after the read-only drive"

# A setup into a machine root whose disk fills while the product's files are copied.
small="$root-small"
mkdir -p "$small"
# Room for half of what the setup copies, whatever the build's programs weigh.
product_bytes=$(cat "$bin"/orv*.so "$bin"/orvinst2 "$bin"/orvdis2a "$bin"/libplatform_*.so | wc -c)
mount -t tmpfs -o size=$((product_bytes / 2)),mode=0700 tmpfs "$small" ||
  fail "a small tmpfs cannot be mounted on $small"
status=0
ORV2_ROOT="$small" "$bin/orvinst2" /quiet >"$root/setup-full.log" 2>&1 || status=$?
[ $status -ne 0 ] || fail "the setup into a root on a full disk said it succeeded"
grep -q "not enough space on the disk" "$root/setup-full.log" || fail "the setup on a full disk did not say that the disk is full"
umount "$small"

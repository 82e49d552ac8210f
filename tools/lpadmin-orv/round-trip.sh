#!/usr/bin/env bash
# lpadmin-orv TOOL ROOT MONITOR GRAPHICS INTERFACE: adds a monitor, a driver and a printer,
# checks the list, removes them in the order the setup does, and checks the list is empty.
set -eE
# A check that fails names itself: its line and command.
trap '_s=$?; [ "$BASHPID" != "$$" ] || echo "round-trip.sh: the step at line $LINENO failed (exit status $_s): $BASH_COMMAND" >&2' ERR
tool=$1 root=$2
rm -rf "$root"
mkdir -p "$root"
export ORV_SPOOLER_TEST_LOGS="$root"
"$tool" --root "$root" add-monitor "Test Monitor" "$3"
"$tool" --root "$root" add-driver "Test Driver" "$4" "$5"
"$tool" --root "$root" add-printer "Test Printer" "Test Driver" TEST1: --hook testhook.dll
list=$("$tool" --root "$root" list)
echo "$list"
echo "$list" | grep -q '^printer "Test Printer" driver "Test Driver" port "TEST1:" default$'
echo "$list" | grep -q '^monitor "Test Monitor"'
echo "$list" | grep -q '^port "TEST1:" monitor "Test Monitor"$'
if "$tool" --root "$root" add-printer "Test Printer" "Test Driver" TEST1: 2>/dev/null; then exit 1; fi
"$tool" --root "$root" remove-printer "Test Printer"
"$tool" --root "$root" remove-driver "Test Driver"
"$tool" --root "$root" remove-monitor "Test Monitor"
test -z "$("$tool" --root "$root" list)"
rm -rf "$root"

#!/usr/bin/env bash
# print-from-shared-folder.sh BIN ROOT
# A print from a folder other users may write, in processes: with the printer set up by the
# setup of BIN in a fresh machine root ROOT to run "xdg-open %1" after each save, a program
# named xdg-open lies in the folder printdemo prints from, and the trusted one in a folder
# of PATH. The dispatcher that print starts lives in its own folder, not in the printing
# program's, and the program run after the save is the trusted one.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing printdemo.log

. "$(dirname "$0")/trusted-programs.sh"
setup_fresh_root
# The setup started a dispatcher from here; the print is to start its own.
stop_dispatcher
wait_for "the end of the dispatcher the setup started" none_running

shared="$root/shared" trusted="$programs/bin"
mkdir -p "$shared" "$trusted"
for folder in "$shared" "$trusted"; do
  printf '#!/bin/sh\necho "%s $1" >"%s/ran"\n' "$folder" "$root" >"$folder/xdg-open"
  chmod 0755 "$folder/xdg-open"
done
chmod 0777 "$shared"
PATH="$trusted:$PATH"
export PATH
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 3 Exec "xdg-open %1"

(cd "$shared" && "$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo.log" 2>&1) ||
  fail "printing from $shared failed"
wait_for "the program run after the save" test -s "$root/ran"
case $(cat "$root/ran") in
  "$trusted "*.pdf) ;;
  *) fail "after the save ran: $(cat "$root/ran"); the one in $trusted was meant" ;;
esac

pid=$(dispatchers | head -n 1)
[ -n "$pid" ] || fail "no dispatcher runs after the print"
cwd=$(readlink "/proc/$pid/cwd")
[ "$cwd" != "$shared" ] || fail "the dispatcher lives in the folder it was started from: $cwd"

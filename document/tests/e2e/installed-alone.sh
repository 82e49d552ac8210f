#!/usr/bin/env bash
# installed-alone.sh BIN ROOT
# The installed printer stands on its own, in processes, under umask 000: the setup of a copy
# of BIN's programs installs the printer into a fresh machine root ROOT, the copy is deleted,
# and a print makes a whole PDF in the auto-save folder. The installed dispatcher maps no
# library but the root's and the system's; every program and library in the root looks for
# what it loads inside the root alone (its RUNPATH, read with readelf); no folder or file the
# product made in the root, nor a folder it made among the documents, can be written by other
# users, whatever the umask (the spooler's shared folder is sticky, as it must be); the PDF
# has the mode the umask gives a new file.
set -eu
bin=$(cd "$1" && pwd) root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing setup.log printdemo.log

# The package: the programs and libraries the setup installs, copied beside the root.
package_files="orvinst2 orvgraf2-2K.so orvint2-2K.so orvuser2.so orvmon2.so orvmon2a.so orvui2a.so orvdes2a.so
  orvr232.so orvdis2a license.rtf mapi32.so libplatform_kernel.so libplatform_registry.so libplatform_profile.so
  libplatform_spooler.so libplatform_ddi.so libplatform_gdi.so libplatform_user.so libplatform_shell.so
  libplatform_mfc.so libplatform_services.so"

rm -rf "$root"
mkdir -p "$root/Documents"
root=$(cd "$root" && pwd)
export ORV2_ROOT="$root"
home_in_root
mkdir -p "$XDG_CONFIG_HOME"
out="$XDG_DOCUMENTS_DIR/Orbisk Jobs/AutoSave"
copy="$root.package"
rm -rf "$copy"
mkdir -p "$copy"
for f in $package_files; do cp -p "$bin/$f" "$copy/"; done
trap 'stop_dispatcher; rm -rf "$copy"' EXIT

# What the product makes from here on, it makes under a umask that takes nothing away.
umask 000
"$copy/orvinst2" /quiet >"$root/setup.log" 2>&1 || fail "the setup of the copy failed"
rm -rf "$copy"
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo.log" 2>&1 || fail "printing failed"
wait_for "the PDF in the auto-save folder $out" pdfs_at_least 1
whole() { pdf=$(find "$out" -name '*.pdf' | head -n 1) && qpdf --check "$pdf" >/dev/null 2>&1; }
wait_for "a whole PDF" whole
pdftotext "$pdf" - | grep -q "Orbisk sample page 1" || fail "$pdf lacks the sample's text"
[ "$(stat -c %a "$pdf")" = 666 ] || fail "$pdf has mode $(stat -c %a "$pdf"), 666 expected under umask 000"

# The dispatcher that wrote it runs from the root, on libraries of the root and the system.
pid=$(dispatchers | head -n 1)
[ -n "$pid" ] || fail "no dispatcher of the root runs"
program=$(readlink "/proc/$pid/exe")
case $program in "$root"/*) ;; *) fail "the dispatcher runs $program, outside the root" ;; esac
outside=$(awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u |
  grep -v -e "^$root/" -e '^/usr/' -e '^/lib' || true)
[ -z "$outside" ] || fail "the dispatcher maps libraries from outside the root and the system: $outside"

# Each program and library of the root looks for what it loads inside the root alone.
programs=0
while IFS= read -r file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  programs=$((programs + 1))
  folder=$(dirname "$file")
  paths=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
  IFS=: read -ra entries <<<"$paths"
  for entry in "${entries[@]}"; do
    where=$(realpath -m "${entry//\$ORIGIN/$folder}")
    case $where in
      "$root" | "$root"/*) ;;
      *) fail "$file looks for libraries in $entry ($where), outside the root" ;;
    esac
  done
done < <(find "$root/drive_c" -type f)
[ "$programs" -ge 20 ] ||
  fail "$programs programs and libraries in the root; the driver's, the platform's and the monitor's expected"

# Nothing the product made can be written by another user; the spooler's shared folder is
# sticky (each may remove only their own files) and the PDF is the user's document.
open=$(find "$root/drive_c" "$root/run" "$root"/registry.db* "$XDG_DOCUMENTS_DIR/Orbisk Jobs" "$XDG_CONFIG_HOME" \
  \( -perm -0002 -o -perm -0020 \) ! \( -type d -perm -1000 \) ! -name '*.pdf' ! -type l -printf '%m %p\n' || true)
[ -z "$open" ] || fail "made where other users may write under umask 000: $open"
shared=$(find "$root/drive_c" -type d -perm -0002 -printf '%m %p\n')
[ "$shared" = "1777 $root/drive_c/Windows/System32/spool/PRINTERS" ] || fail "the shared folders: $shared"

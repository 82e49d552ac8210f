#!/usr/bin/env bash
# another-users-links.sh BIN ROOT
# A user (uid 65533) prints on a machine where another user (uid 65534) lays out links and
# programs, in processes, with the printer set up by the setup of BIN in a fresh machine root
# ROOT. Run as root, which plays both; skipped (exit code 77) otherwise.
# - After each save the user's printer runs a program through /bin/sh, /usr/bin/env, or a
#   script of the user's whose first line names the other user's interpreter: the other
#   user's code never runs, the user is told which file and why, and the PDF is made.
# - A link of the user's that leads through a link of the other user's (in a sticky folder of
#   everyone's, or in a folder of the other user's) back to the user's own folder is refused
#   for the after-save program, for OutputFile (the PDF goes to the auto-save folder and the
#   user is told), for the documents folder (the PDF goes to the temporary folder) and for the
#   machine root (the program ends saying why).
# - While the other user swaps such links back and forth between the user's folders and
#   their own, 30 prints put no PDF in the other user's folder and run no program of theirs.
set -eu
bin=$1 root=$2
user=65533 other=65534

. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

if [ "$(id -u)" -ne 0 ]; then
  echo "another-users-links: skipped: playing other users needs root"
  exit 77
fi
as_user() { setpriv --reuid=$user --regid=$user --clear-groups -- "$@"; }
as_other() { setpriv --reuid=$other --regid=$other --clear-groups -- "$@"; }

. "$(dirname "$0")/trusted-programs.sh"
fresh_root
chown -R $user:$user "$root"
if ! as_user test -x "$bin/orvinst2"; then
  echo "another-users-links: skipped: uid $user cannot reach the programs in $bin"
  exit 77
fi
swapper=
stop_all() {
  [ -z "$swapper" ] || kill "$swapper" 2>/dev/null || true
  as_user "$bin/orvdis2a" /kill /silent >/dev/null 2>&1 || true
}
trap stop_all EXIT
as_user "$bin/orvinst2" /quiet >"$root/setup.log" 2>&1 || fail "the setup failed: $(cat "$root/setup.log")"
as_user "$bin/orvdis2a" /kill /silent >/dev/null 2>&1 || true
wait_for "the end of the dispatcher the setup started" none_running

# The user's programs where no other user could place them; a sticky folder of everyone's;
# a folder of the other user's own; the user's folder for named PDFs.
tools="$programs/bin"
# The other user's places lie beside the root, which is the user's alone.
outside="$root-others"
rm -rf "$outside"
shared="$outside/shared" theirs="$outside/theirs" mine="$root/mine" ran="$root/ran" pwned="$root/pwned"
mkdir -p "$tools" "$shared" "$theirs/bin" "$theirs/loot" "$mine"
chmod 0755 "$outside"
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$ran" >"$tools/archive"
printf '#!/bin/sh\necho "$0 $*" >>"%s"\n' "$pwned" >"$theirs/bin/archive"
printf '#!/bin/sh\necho "$0 $*" >>"%s"\nexec /bin/sh "$@"\n' "$pwned" >"$theirs/bin/interpreter"
printf '#!%s\necho "$1" >>"%s"\n' "$theirs/bin/interpreter" "$ran" >"$tools/through-their-interpreter"
chmod 0755 "$tools/archive" "$tools/through-their-interpreter" "$theirs/bin/archive" "$theirs/bin/interpreter"
touch "$pwned" "$ran"
chmod 0666 "$pwned"
chown $user:$user "$mine" "$ran"
chmod 1777 "$shared"
chown -R $other:$other "$theirs"
chmod 0777 "$theirs/loot"
cp "$theirs/bin/archive" "$shared/archive"
chown $other:$other "$shared/archive"

# Every print as the user; $1 names the step. The dispatcher a print starts writes its
# messages into the print's log.
prints=0
print_as_user() {
  prints=$((prints + 1))
  as_user "$bin/printdemo" --printer "$printer" --pages 1 --latin >"$root/print-$prints.log" 2>&1 ||
    fail "the print failed ($1): $(cat "$root/print-$prints.log")"
}
settings() { as_user "$bin/printer-settings" "$printer" "$@" >/dev/null || fail "the settings could not be stored: $*"; }
logs_say() { cat "$root"/*.log | grep -qF -- "$1"; }
nothing_of_theirs_ran() {
  [ ! -s "$pwned" ] || fail "the other user's program ran as the user ($1): $(cat "$pwned")"
  [ -z "$(ls -A "$theirs/loot")" ] || fail "a PDF landed in the other user's folder ($1): $(ls "$theirs/loot")"
}

settings ShowDlg 2 PdfAction 3

# After-save programs that reach the other user's code through a launcher or an interpreter.
step=0
for exec in "/bin/sh $shared/archive %1" "/usr/bin/env $shared/archive %1" "$tools/through-their-interpreter %1"; do
  step=$((step + 1))
  settings Exec "$exec"
  print_as_user "Exec $exec"
  wait_for "the refusal of the after-save command $exec" logs_say "${exec%%\%1}"
  wait_for "the PDF of the print with the after-save command $exec" pdfs_at_least $step
  logs_say "was not started" || fail "the refusal of $exec does not say the command was not started"
  nothing_of_theirs_ran "Exec $exec"
done
logs_say "the interpreter $theirs/bin/interpreter" || fail "the refusal of a script's interpreter does not name it"
logs_say "$theirs belongs to another user" || fail "the refusal of a script's interpreter does not say why"
logs_say "$shared can be written by other users" || fail "the refusal of a launcher's script does not name its folder"

# The user's links through a link of the other user's, to the user's own folders.
as_other ln -s "$mine" "$shared/their-link"
as_other ln -s "$mine" "$theirs/their-link"
# A link of theirs in a folder no other user may write (an administrator's, say), so that
# the after-save program's way passes every folder and meets the link itself.
mkdir -p "$outside/fixed"
ln -s "$tools" "$outside/fixed/their-tools"
chown -h $other:$other "$outside/fixed/their-tools"
ln -s "$shared/their-link" "$root/through-sticky"
ln -s "$theirs/their-link" "$root/through-their-folder"
ln -s "$outside/fixed/their-tools" "$root/through-their-tools"
ln -s "$shared/their-link/.." "$root/root-link"
chown -h $user:$user "$root/through-sticky" "$root/through-their-folder" "$root/through-their-tools" "$root/root-link"

settings Exec "$root/through-their-tools/archive %1"
print_as_user "Exec through their link"
wait_for "the refusal of the after-save program through their link" logs_say "$outside/fixed/their-tools is a link of another user"
[ ! -s "$ran" ] || fail "the after-save program through their link ran: $(cat "$ran")"
settings Exec ""

for via in through-sticky through-their-folder; do
  before=$(pdfs)
  settings OutputFile "$root/$via/named.pdf"
  print_as_user "OutputFile $via"
  wait_for "the PDF of the print to $via" pdfs_at_least $((before + 1))
  [ ! -e "$mine/named.pdf" ] || fail "the PDF went through the other user's link ($via) to $mine/named.pdf"
  wait_for "the message that $root/$via/named.pdf was not used" logs_say "$root/$via/named.pdf"
done
logs_say "$shared/their-link is a link of another user" || fail "the refusal of OutputFile does not name their link"
logs_say "$theirs belongs to another user" || fail "the refusal of OutputFile does not name their folder"

# The documents folder (where the auto-save folder lies) through their link: the PDF goes to
# the temporary folder, and the user is told.
as_user "$bin/orvdis2a" /kill /silent >/dev/null 2>&1 || true
wait_for "the end of the dispatcher before the documents folder goes through their link" none_running
mv "$root/Documents" "$root/real-documents"
as_other ln -s "$root/real-documents" "$shared/their-documents"
ln -s "$shared/their-documents" "$root/Documents"
chown -h $user:$user "$root/Documents"
pdfs_in_temp() { [ "$(find "$root/drive_c" -name '*.pdf' | wc -l)" -ge 1 ]; }
before=$(find "$root/real-documents" -name '*.pdf' | wc -l)
print_as_user "documents folder through their link"
wait_for "the PDF of the print in the temporary folder" pdfs_in_temp
logs_say "not used for documents: $shared/their-documents is a link of another user" ||
  fail "the refusal of the documents folder does not name their link"
[ "$(find "$root/real-documents" -name '*.pdf' | wc -l)" -eq "$before" ] ||
  fail "a PDF went through their link into the documents folder"
as_user "$bin/orvdis2a" /kill /silent >/dev/null 2>&1 || true
wait_for "the end of the dispatcher of the documents folder through their link" none_running
rm "$root/Documents"
mv "$root/real-documents" "$root/Documents"

# The machine root through their link.
if as_user env ORV2_ROOT="$root/root-link" "$bin/printer-settings" "$printer" >"$root/root-link.out" 2>&1; then
  fail "a machine root through their link was used"
fi
grep -q "machine root $root/root-link refused: $shared/their-link is a link of another user" "$root/root-link.out" ||
  fail "the refusal of the machine root does not name their link: $(cat "$root/root-link.out")"

# The other user swaps their links between the user's folders and theirs while the user prints.
as_other ln -sfn "$mine" "$shared/swap"
as_other ln -sfn "$tools" "$shared/swap-tools"
ln -s "$shared/swap" "$root/swap-link"
ln -s "$shared/swap-tools" "$root/swap-tools"
chown -h $user:$user "$root/swap-link" "$root/swap-tools"
# Started directly (setpriv runs bash in its own place), so that its id is the loop's own and
# it holds none of the script's output open once killed.
setpriv --reuid=$other --regid=$other --clear-groups -- bash -c 'while :; do
  ln -sfn "$1" "$3"; ln -sfn "$2/bin" "$4"; ln -sfn "$5" "$3"; ln -sfn "$6" "$4"
done' swapper "$theirs/loot" "$theirs" "$shared/swap" "$shared/swap-tools" "$mine" "$tools" >/dev/null 2>&1 &
swapper=$!
settings Exec "$root/swap-tools/archive %1"
before=$(pdfs)
for n in $(seq 1 30); do
  settings OutputFile "$root/swap-link/swapped-$n.pdf"
  print_as_user "swap loop, print $n"
done
wait_for "the 30 PDFs of the swap loop" pdfs_at_least $((before + 30))
kill "$swapper"
wait "$swapper" 2>/dev/null || true
swapper=
nothing_of_theirs_ran "swap loop"
[ -z "$(find "$mine" -name 'swapped-*')" ] || fail "a PDF went through the swapped link into $mine"
all_whole "the PDFs of the swap loop"

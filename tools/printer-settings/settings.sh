#!/usr/bin/env bash
# settings.sh BIN ROOT: printer-settings of BIN in a fresh machine root ROOT with the product
# printer installed. A script's typo (a name that is no setting, a printer that is not
# installed, a word where a number belongs), also beside a right pair, ends with status 2 and
# one line that names it and what is taken, and stores nothing (the registry is compared
# before and after). What is stored lists as NAME VALUE lines, each name one --help gives; the
# listing read back by the command over other values gives the same settings. The sheets
# without a display say why.
set -eu
bin=$1 root=$2
e2e="$(dirname "$0")/../../document/tests/e2e"
. "$e2e/fresh-root.sh"
. "$e2e/install-printer.sh"

fail() {
  echo "printer-settings test: $*" >&2
  exit 1
}

fresh_root
install_printer "$bin"
settings() { "$bin/printer-settings" "$@"; }
product_keys() { "$bin/regedit-dump" 'HKCU\Software\Vantrel Software' 2>&1 || true; }

settings "$printer" ShowDlg 2 PdfAction 0 || fail "the first settings were not stored"

# refused WORDS... -- ARGS...: the command line ARGS ends with status 2, one line on the
# standard error holding each of WORDS, nothing on the standard output, and stores nothing.
refused() {
  words=()
  while [ "$1" != "--" ]; do
    words+=("$1")
    shift
  done
  shift
  before=$(product_keys)
  status=0
  settings "$@" >"$root/out" 2>"$root/err" || status=$?
  [ "$status" -eq 2 ] || fail "printer-settings $* ended with $status, not 2: $(cat "$root/err")"
  [ ! -s "$root/out" ] || fail "printer-settings $* wrote to the standard output: $(cat "$root/out")"
  [ "$(wc -l <"$root/err")" -eq 1 ] || fail "printer-settings $* did not say it in one line: $(cat "$root/err")"
  for word in "${words[@]}"; do
    grep -qF -- "$word" "$root/err" || fail "printer-settings $* does not say \"$word\": $(cat "$root/err")"
  done
  [ "$(product_keys)" = "$before" ] ||
    fail "printer-settings $* stored something: $(diff <(echo "$before") <(product_keys))"
}
refused ShowDialog ShowDlg PdfAction -- "$printer" ShowDialog 2
refused "No Such Printer" "\"$printer\"" -- "No Such Printer" ShowDlg 2
refused banana ShowDlg "0 or 1 open the document window" -- "$printer" ShowDlg banana
refused 7 PdfAction "3 run Exec" -- "$printer" CollectJobs 3 PdfAction 7
refused "$root/no/folder/" -- "$printer" Title "Kept" OutputFile "$root/no/folder/next.pdf"
# Under UTF-8 a path of far fewer than 260 characters can take more bytes than fit.
kanji=$(printf '\xe6\x9d\xb1%.0s' $(seq 50))
mkdir -p "$root/$kanji/$kanji"
LC_ALL=C.UTF-8 ORV2_ACP=65001 refused "bytes long; at most 259 fit" -- "$printer" OutputFile "$root/$kanji/$kanji/a.pdf"

# What is stored lists as NAME VALUE, each name one --help gives, and comes back whole.
mkdir -p "$root/Documents/out"
(cd "$root/Documents" && settings "$printer" PdfAction 3 Exec "/opt/archive/bin/keep %1" CollectJobs 0 \
  Title "Sales, Q3: 50% up" Author "" OutputFile "out/next report.pdf" Orientation 2 JpegQuality 60) ||
  fail "the settings to list were not stored"
settings "$printer" >"$root/listing" || fail "the listing failed"
for line in "ShowDlg 2" "PdfAction 3" "Exec /opt/archive/bin/keep %1" "CollectJobs 0" "Title Sales, Q3: 50% up" \
  "Author " "OutputFile $root/Documents/out/next report.pdf" "Orientation 2" "JpegQuality 60"; do
  grep -qxF -- "$line" "$root/listing" || fail "the listing lacks \"$line\": $(cat "$root/listing")"
done
settings --help >"$root/help"
while read -r name _; do
  grep -q "^  $name " "$root/help" || fail "--help does not name $name: $(cat "$root/help")"
done <"$root/listing"
settings "$printer" ShowDlg 0 PdfAction 1 Exec "" Title "Other" Author "Ann" OutputFile "" Orientation 1 ||
  fail "the other settings were not stored"
settings "$printer" - <"$root/listing" || fail "the listing was not taken back"
settings "$printer" >"$root/again"
cmp -s "$root/listing" "$root/again" ||
  fail "the listing read back gave other settings: $(diff "$root/listing" "$root/again")"

# Without a display the sheets say why, and end with 1.
for sheet in --preferences --properties; do
  status=0
  (unset DISPLAY && settings "$sheet" "$printer") 2>"$root/err" || status=$?
  [ "$status" -eq 1 ] && grep -q "need a display: DISPLAY is not set" "$root/err" ||
    fail "printer-settings $sheet without a display ended with $status: $(cat "$root/err")"
done

#!/usr/bin/env bash
# any-script.sh BIN DIR: vt2pdf takes its document information and vtsample and vtdump their
# names in the locale's encoding. Under a UTF-8 locale a title in any script (Latin-1, CJK, a
# character beyond 16 bits) reaches the PDF's /Title, and a name the PDF's file name, as
# typed, read back by pdfinfo and the file system; under a legacy code page a character it
# lacks is refused with its reason and no PDF is written, while one it has is kept.
set -u
bin=$1 dir=$2
fail() {
  echo "any-script.sh: $*" >&2
  exit 1
}
rm -rf "$dir" && mkdir -p "$dir" || fail "the folder $dir cannot be made"
text='Zoë Ünïcödé 日本語 € 𠮷'
export LC_ALL=C.UTF-8
unset ORV2_ACP

step="vtsample with a name in any script"
"$bin/vtsample" --pages 1 --text-only --name "$text" "$dir/job.vane" || fail "$step: status $?"
step="vtdump showing the name"
"$bin/vtdump" "$dir/job.vane" >"$dir/dump.txt" || fail "$step: status $?"
grep -qF "document: \"$text\"" "$dir/dump.txt" || fail "$step: $(grep '^document:' "$dir/dump.txt")"

step="vt2pdf under UTF-8"
out="$dir/$text.pdf"
"$bin/vt2pdf" --title "$text" --author "Jörg" -o "$out" "$dir/job.vane" || fail "$step: status $?"
listed=$(cd "$dir" && ls -- *.pdf)
[ "$listed" = "$text.pdf" ] || fail "$step: the folder holds \"$listed\", not \"$text.pdf\""
title=$(pdfinfo -enc UTF-8 "$out" | sed -n 's/^Title: *//p')
[ "$title" = "$text" ] || fail "$step: pdfinfo reads the title \"$title\", not \"$text\""
author=$(pdfinfo -enc UTF-8 "$out" | sed -n 's/^Author: *//p')
[ "$author" = "Jörg" ] || fail "$step: pdfinfo reads the author \"$author\""

step="vt2pdf under code page 1252"
kept='Grüße für Jörg – 5 €'
ORV2_ACP=1252 "$bin/vt2pdf" --title "$kept" -o "$dir/kept.pdf" "$dir/job.vane" || fail "$step: status $?"
title=$(pdfinfo -enc UTF-8 "$dir/kept.pdf" | sed -n 's/^Title: *//p')
[ "$title" = "$kept" ] || fail "$step: pdfinfo reads the title \"$title\", not \"$kept\""
for page in 1252 932; do
  step="vt2pdf refusing what code page $page lacks"
  err=$(ORV2_ACP=$page "$bin/vt2pdf" --title "$text" -o "$dir/lost.pdf" "$dir/job.vane" 2>&1 >/dev/null)
  status=$?
  [ $status -eq 1 ] || fail "$step: status $status"
  [ ! -e "$dir/lost.pdf" ] || fail "$step: a PDF was written"
  case $page in
  1252) lacks='日 本 語 𠮷' ;;
  932) lacks='ë Ü ï ö é € 𠮷' ;;
  esac
  printf '%s\n' "$err" | grep -qF "title \"$text\" holds characters the code page $page of this system has not: $lacks" ||
    fail "$step: it said \"$err\""
done

step="vt2pdf refusing bytes that are no UTF-8"
err=$("$bin/vt2pdf" --title $'a\xff' -o "$dir/bad.pdf" "$dir/job.vane" 2>&1 >/dev/null)
[ $? -eq 1 ] && [ ! -e "$dir/bad.pdf" ] || fail "$step: status or file"
printf '%s\n' "$err" | grep -q "is no text in UTF-8" || fail "$step: it said \"$err\""
exit 0

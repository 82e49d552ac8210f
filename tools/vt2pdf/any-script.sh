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

step="vt2pdf refusing a password file that is no text of the locale"
printf 'Qz\x80Wq\x93\n' >"$dir/password-1252.txt"  # "Qz€Wq“" in code page 1252
err=$("$bin/vt2pdf" --encrypt 128 --user-password-file "$dir/password-1252.txt" -o "$dir/secret.pdf" "$dir/job.vane" 2>&1 >/dev/null)
[ $? -eq 1 ] && [ ! -e "$dir/secret.pdf" ] || fail "$step: status or file"
printf '%s\n' "$err" |
  grep -qF "the password file $dir/password-1252.txt is no text in UTF-8: the byte 0x80 at offset 2" ||
  fail "$step: it said \"$err\""
case $err in *Qz*) fail "$step: the refusal shows the password: \"$err\"" ;; esac

# Under a legacy locale the names are that locale's bytes, which no code page maps back: the
# PDF lands under its own name, alone in its folder, and a failed conversion leaves nothing
# there and names its input by its own path. The locales are made for the test with localedef.
head -c 300 "$dir/job.vane" >"$dir/cut.vane"
locales="$dir/locales"
mkdir -p "$locales"
for spec in 'ja_JP EUC-JP ja_JP.eucJP 日本語の報告書' 'ru_RU KOI8-R ru_RU.KOI8-R Отчёт за год'; do
  read -r source charset locale words <<<"$spec"
  step="vt2pdf under $locale"
  localedef -i "$source" -f "$charset" "$locales/$locale" >/dev/null 2>&1
  [ -e "$locales/$locale/LC_CTYPE" ] || fail "$step: localedef made no locale $locale (the package locales holds its source)"
  folder="$dir/$locale"
  mkdir -p "$folder"
  name=$(printf '%s' "$words" | iconv -f UTF-8 -t "$charset").pdf
  set_locale=(env LOCPATH="$locales" LC_ALL="$locale")
  [ "$("${set_locale[@]}" locale charmap 2>/dev/null)" = "$charset" ] || fail "$step: the locale made does not take"
  "${set_locale[@]}" "$bin/vt2pdf" -o "$folder/$name" "$dir/job.vane" 2>"$dir/err.txt" ||
    fail "$step: status $?: $(cat "$dir/err.txt")"
  listed=$(ls -A "$folder")
  [ "$listed" = "$name" ] || fail "$step: the folder holds \"$listed\", only the PDF expected"
  pdfinfo "$folder/$name" >/dev/null 2>&1 || fail "$step: the PDF is not whole"
  step="vt2pdf failing under $locale"
  err=$("${set_locale[@]}" "$bin/vt2pdf" -o "$folder/x$name" "$dir/cut.vane" 2>&1 >/dev/null)
  [ $? -eq 1 ] || fail "$step: a cut job was converted"
  listed=$(ls -A "$folder")
  [ "$listed" = "$name" ] || fail "$step: the folder holds \"$listed\" after the failure, only the first PDF expected"
  printf '%s\n' "$err" | grep -qF "$dir/cut.vane" || fail "$step: the refusal does not name $dir/cut.vane: \"$err\""
  case $err in *'Z:\'* | *'/proc/self/fd'*) fail "$step: the refusal names a file by another path: \"$err\"" ;; esac
done
exit 0

#!/bin/sh
# help.sh TOOL...: every tool answers --help with its usage on standard output, nothing on
# standard error and exit status 0, and an unknown option with its usage on standard error,
# nothing on standard output and a non-zero status. Names each tool and case that fails.
set -u
failed=0
check() {  # check TOOL CASE ARGS...: one call, its output and status judged by CASE
  tool=$1 case=$2
  shift 2
  name=$(basename "$tool")
  out=$("$tool" "$@" 2>/dev/null)
  status=$?
  err=$("$tool" "$@" 2>&1 >/dev/null)
  case $case in
  help)
    if [ $status -ne 0 ] || [ -n "$err" ] || ! printf '%s\n' "$out" | grep -q "^usage: $name "; then
      printf 'help.sh: %s %s: status %s, standard output "%s", standard error "%s"; %s\n' "$name" "$*" "$status" \
        "$out" "$err" "wanted the usage on standard output, status 0" >&2
      failed=1
    fi ;;
  wrong)
    if [ $status -eq 0 ] || [ -n "$out" ] || ! printf '%s\n' "$err" | grep -q "usage: $name "; then
      printf 'help.sh: %s %s: status %s, standard output "%s", standard error "%s"; %s\n' "$name" "$*" "$status" \
        "$out" "$err" "wanted the usage on standard error, a non-zero status" >&2
      failed=1
    fi ;;
  esac
}
for tool in "$@"; do
  check "$tool" help --help
  check "$tool" wrong --no-such-option
done
exit $failed

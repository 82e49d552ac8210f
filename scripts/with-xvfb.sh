#!/bin/sh
# with-xvfb.sh [-s "SERVER ARGS"] COMMAND [ARG...]
# Runs COMMAND on an X server of its own and exits with COMMAND's status. The server picks
# a free display number itself and says which (-displayfd), so commands started together
# never share a display or try a display another server holds with their cookie, as
# guessing a free number from the lock files in /tmp does under load.
set -eu
server_args=""
if [ "${1:-}" = "-s" ]; then
  [ $# -ge 2 ] || { echo "with-xvfb.sh: -s needs the server's arguments" >&2; exit 2; }
  server_args=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: with-xvfb.sh [-s \"SERVER ARGS\"] COMMAND [ARG...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/orv2-xvfb-XXXXXX")  # 0700: the cookie is ours alone
pid=""
cleanup() {
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null || :; wait "$pid" 2>/dev/null || :; }
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie of its authority file whatever display it names; the client
# looks one up by its display, added once the number is known.
cookie=$(mcookie)
export XAUTHORITY="$dir/authority"
: >"$XAUTHORITY"
xauth -q add :0 MIT-MAGIC-COOKIE-1 "$cookie"
mkfifo "$dir/display"
# shellcheck disable=SC2086  # the server's arguments are words
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp $server_args 3>"$dir/display" 2>"$dir/server.log" &
pid=$!
number=""
read -r number <"$dir/display" || :
case "$number" in
  '' | *[!0-9]*)
    echo "with-xvfb.sh: the X server did not start (it named no display); its log:" >&2
    cat "$dir/server.log" >&2
    exit 1
    ;;
esac
xauth -q add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
status=0
DISPLAY=":$number" "$@" || status=$?
exit $status

#!/bin/sh
# with-input-method.sh COMMAND [ARG...], on an X server (DISPLAY): runs COMMAND as a Japanese
# user of an input method does, in the locale ja_JP.UTF-8 with XMODIFIERS=@im=uim, while
# uim's XIM server with the anthy engine serves the display; exits with COMMAND's status.
set -eu
[ $# -ge 1 ] || { echo "usage: with-input-method.sh COMMAND [ARG...]" >&2; exit 2; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/orv2-im-XXXXXX")
pid=""
cleanup() {
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null || :; wait "$pid" 2>/dev/null || :; }
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The locale is made for the run alone: a minimal system generates none but C.UTF-8, and
# adding one to the system's archive would change the machine for its other users.
mkdir "$dir/locale" "$dir/home"
localedef -i ja_JP -f UTF-8 "$dir/locale/ja_JP.UTF-8" >"$dir/localedef.log" 2>&1 || :
[ -f "$dir/locale/ja_JP.UTF-8/LC_CTYPE" ] || {
  echo "with-input-method.sh: localedef made no ja_JP.UTF-8 (the locales package holds its sources):" >&2
  cat "$dir/localedef.log" >&2
  exit 1
}
export LOCPATH="$dir/locale" LC_ALL=ja_JP.UTF-8 XMODIFIERS=@im=uim
# The server and its engine keep their settings and the user's dictionary in a home of the
# run's own.
HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
  XDG_CACHE_HOME="$dir/home/.cache" uim-xim --engine=anthy-utf8 >"$dir/uim.log" 2>&1 &
pid=$!
# Clients find the server by the name it adds to the root window's XIM_SERVERS.
end=$(($(date +%s) + 60))
until xprop -root XIM_SERVERS 2>/dev/null | grep -q '@server=uim'; do
  kill -0 "$pid" 2>/dev/null || {
    echo "with-input-method.sh: uim-xim ended at its start (scripts/install-deps.sh installs it):" >&2
    cat "$dir/uim.log" >&2
    pid=""
    exit 1
  }
  [ "$(date +%s)" -lt "$end" ] || { echo "with-input-method.sh: uim-xim never served the display" >&2; exit 1; }
  sleep 0.1
done
status=0
"$@" || status=$?
exit $status

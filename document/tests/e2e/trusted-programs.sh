# Sourced after fresh-root.sh (and `fail`) by a script that has a program run after a save:
# sets `programs`, a folder for its programs where no other user could have placed them, as
# such a program must lie. Where the folders above $root are the user's and root's alone it
# lies in $root; otherwise root runs the script again in a mount namespace of its own, where a
# small tmpfs over an empty folder of root's (/mnt, say) holds it and no other process sees it.
# Where neither can be had the script ends as skipped (exit code 77), saying why.
if [ -n "${ORV_TEST_PROGRAMS_MOUNT:-}" ]; then
  mount -t tmpfs -o size=4m,mode=0755 tmpfs "$ORV_TEST_PROGRAMS_MOUNT" ||
    fail "no tmpfs can be mounted on $ORV_TEST_PROGRAMS_MOUNT in the script's mount namespace"
  programs=$ORV_TEST_PROGRAMS_MOUNT/programs
elif ! open_above=$(others_write_above); then
  programs=$(realpath -ms "$root")/programs
else
  why="the root lies below $open_above, which others may write, so no program there runs after a save,"
  if [ "$(id -u)" -ne 0 ]; then
    echo "${0##*/}: skipped: $why and only root may mount a folder of its own"
    exit 77
  fi
  unshare -m --propagation private true 2>/dev/null || {
    echo "${0##*/}: skipped: $why and this machine allows no mount namespace to the script"
    exit 77
  }
  if [ "$(stat -c %u /)" != 0 ] || [ -n "$(find / -maxdepth 0 -perm /0022)" ]; then
    echo "${0##*/}: skipped: $why and / is not root's alone here (a user namespace?): no folder can be trusted"
    exit 77
  fi
  for place in /mnt /media /srv; do
    if [ -d "$place" ] && [ ! -L "$place" ] && [ "$(stat -c %u:%a "$place")" = 0:755 ] &&
      [ -z "$(ls -A "$place")" ]; then
      ORV_TEST_PROGRAMS_MOUNT=$place exec unshare -m --propagation private bash "$0" "$@"
    fi
  done
  echo "${0##*/}: skipped: $why and no empty folder of root's (/mnt, /media, /srv) can hold a tmpfs"
  exit 77
fi

# Sourced first by a script that mounts a small tmpfs of its own over a folder: runs the script
# again inside a mount namespace of its own (root enters one directly, another user through a
# user namespace), or ends it as skipped (exit code 77) where the machine allows neither.
if [ -z "${ORV_TEST_PRIVATE_MOUNTS:-}" ]; then
  export ORV_TEST_PRIVATE_MOUNTS=1
  if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
    exec unshare -m --propagation private bash "$0" "$@"
  fi
  if unshare -rm --propagation private true 2>/dev/null; then
    exec unshare -rm --propagation private bash "$0" "$@"
  fi
  echo "$(basename "$0" .sh): skipped: this machine allows no mount namespace to the script" >&2
  exit 77
fi

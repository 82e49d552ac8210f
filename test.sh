#!/usr/bin/env bash
# Installs what is missing, builds with the address and undefined-behaviour sanitizers
# and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
# What the tests run comes with those packages to a minimal Debian 12 too, not only here.
scripts/check-deps.sh
build=build/test
# A second checkout of the tree (a CI clone, a worktree) reuses what the compiler cache holds.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:fast_unwind_on_fatal=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# The tests keep to their machine roots: they run with HOME an empty scratch folder, no XDG
# folders of the caller and the temporary folder (where their machine roots are made) one of
# the run's own. Whatever appears in that home fails the run (a logon start or a machine root
# written there would land in a real home), and so does a named object (a file in
# /dev/shm/orv2-<uid>) left by a machine root of the run: below its temporary folder or in
# this tree. Other runs' and other users' objects are neither counted nor touched.
run=$(mktemp -d "${TMPDIR:-/tmp}/orv2-run-XXXXXX")
trap 'rm -rf "$run"' EXIT
home=$run/home
mkdir "$home" "$run/tmp"
# The temporary folder is open to every user as the system's is: tests that play another user
# reach the machine roots made there.
chmod 711 "$run"
chmod 1777 "$run/tmp"
# What killed processes of earlier runs of this tree left, and nobody holds, is no news.
bin/named-objects --remove "$PWD" >/dev/null
status=0
HOME=$home TMPDIR=$run/tmp env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
  -u XDG_DOCUMENTS_DIR ctest --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
written=$(find "$home" -mindepth 1 | head -n 50)
if [ -n "$written" ]; then
  echo "test.sh: the tests wrote into HOME ($home), which must stay empty:" >&2
  echo "$written" >&2
  status=1
fi
left=$(bin/named-objects "$run" "$PWD" | head -n 50)
if [ -n "$left" ]; then
  echo "test.sh: the tests left named objects of their machine roots (held or not, the root, the file):" >&2
  echo "$left" >&2
  status=1
fi
exit $status

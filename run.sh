#!/usr/bin/env bash
# Installs what is missing, builds a release tree and runs the system's main job as far
# as it has been built: a sample print job (pages of text in several fonts with headings,
# shapes, a clipped pattern fill, a bitmap and a JPEG image) written with the spool-file
# test builder is converted into one PDF.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vtsample vt2pdf orvui2a

out="$build/sample"
mkdir -p "$out"
# A machine root of its own, so that the run leaves the user's home alone.
export ORV2_ROOT="$PWD/$out/root"
"$build/bin/vtsample" --pages 6 --name "Sample report" "$out/sample.vane"
"$build/bin/vt2pdf" --title "Sample report" --author "Orbisk 2" --bookmark-each-job --embed-fonts \
  --heading Arial,18,bold -o "$out/sample.pdf" "$out/sample.vane" "$out/sample.vane"

echo
echo "Converted two copies of the sample job $out/sample.vane into one PDF:"
echo "  $PWD/$out/sample.pdf"

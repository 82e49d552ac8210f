#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need.
# Idempotent and quick when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev libsqlite3-dev libpixman-1-dev libx11-dev
  fonts-liberation2 fonts-dejavu-core
  fonts-ipafont-mincho fonts-wqy-zenhei fonts-noto-cjk
  qpdf poppler-utils python3-fonttools libjpeg-turbo-progs xvfb
  ccache               # the compiler cache: a second build tree compiles only what changed
  lld                  # the linker: links the test programs in about half the time
  mupdf-tools          # mutool: a second independent PDF reader for the writer's tests
  zbar-tools           # zbarimg: a barcode reader, which reads the barcodes of the line-art fidelity tests
  qrencode             # the QR codes the line-art fidelity tests draw one FillRect a module
  ghostscript          # gs: a third independent PDF reader, for the barcodes of the line-art fidelity tests
  fonts-noto-color-emoji  # a colour face (CBDT bitmaps): emoji printed in colour
  fonts-symbola        # outlines of every emoji: what draws one a face lacks, rather than a box
  fonts-dejavu-extra   # DejaVu Math TeX Gyre: characters beyond U+FFFF in the text tests
  fonts-noto-core fonts-tlwg-loma-ttf fonts-lohit-deva  # Arabic, Hebrew, Urdu Nastaliq, Thai, Devanagari and Khmer
                                                        # faces of the script tests (copy, search, caller widths,
                                                        # wrapping)
  libcairo2-dev  # the converter benchmark's comparison only (bench/, ORV_BENCH=ON)
  libpng-dev           # page and window images written as PNG (vtrender, screenshots)
  libxtst-dev xdotool x11-utils  # window tests under Xvfb: synthetic input, xprop, xwininfo
  xauth                # the window tests' X server takes a cookie (only a recommendation of xvfb)
  locales              # the sources of the legacy locales a test makes with localedef (ja_JP.eucJP, ru_RU.KOI8-R)
  openbox              # a window manager for trying the windows by hand under Xvfb (frames, minimise)
  icewm                # a second window manager, with a task bar: a window kept clear of a panel under each
  libharfbuzz-dev libfribidi-dev  # text of every script: shaping (joining, ligatures, marks) and the bidirectional order;
                                  # hb-subset: the PDF writer's subsets of faces with CFF outlines (Noto Sans CJK)
  libicu-dev           # ICU's break iterators: where lines may break (UAX #14 with the CJK rules, dictionaries for
                       # Thai, Lao, Khmer, Burmese), grapheme clusters and words (UAX #29), which neither
                       # HarfBuzz nor FriBidi provide
  libharfbuzz-bin      # hb-view: the text tests' picture of a line shaped by HarfBuzz alone
  x11-xkb-utils xkb-data  # setxkbmap: the typing tests change the test server's layout (German, dead keys)
  procps               # pgrep: the end-to-end scripts find their machine root's dispatchers
  strace               # the durable-saves test traces the flushes and renames of a save; the benchmarks count calls
  uim-xim uim-anthy locales  # a real input method server (XIM, Japanese by anthy) for the input method tests;
                             # localedef of locales makes their ja_JP.UTF-8
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

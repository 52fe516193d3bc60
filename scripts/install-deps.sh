#!/usr/bin/env bash
# Installs the Debian packages qz-printer needs, saying what it installs and showing apt's
# progress. Packages already installed are left alone.
#
#   scripts/install-deps.sh          what building and running need (scripts/run.sh)
#   scripts/install-deps.sh --tests  that, plus what the tests and benchmarks need (scripts/test.sh)
set -euo pipefail

# Building and running: the compiler and build tools, the libraries the program links (PAPPL for
# the print service), and what it uses at run time (the CUPS tools, fonts with Chinese and Latin
# glyphs, the QML modules and the X11 platform of the window). Text the printer's font cannot
# show is drawn with HarfBuzz, FreeType, fontconfig and fribidi from small fonts: DejaVu (Arabic,
# Hebrew), Loma (Thai), Lohit (Devanagari) and Symbola (monochrome emoji).
packages=(
    cmake g++ make ninja-build pkg-config git
    qt6-base-dev qt6-declarative-dev
    libusb-1.0-0-dev libhidapi-dev
    libcups2-dev cups-client
    fonts-wqy-microhei fonts-dejavu-core
    qml6-module-qtqml qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
    qt6-qpa-plugins
    libspng-dev libjpeg62-turbo-dev libgif-dev libzint-dev libunistring-dev
    libharfbuzz-dev libfreetype-dev libfontconfig-dev libfribidi-dev
    fonts-tlwg-loma-otf fonts-lohit-deva fonts-symbola
    libpappl-dev
)

# Only the tests and benchmarks: test frameworks, a private CUPS scheduler (with the filters and
# backends of driverless printing: cups brings rastertopwg, cups-filters and Ghostscript, the
# socket backend), the IPP tools (ipptool and its tests), mock USB devices, PDF tools, the
# package tools the packaging tests run, and qmllint, an X server and a window manager (for a
# small screen as a desktop has it) for the window tests; OCR models for the scripts drawn with
# system fonts, and a colour emoji font to draw from.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    cups-daemon cups cups-ipp-utils
    umockdev libumockdev-dev libglib2.0-dev
    poppler-utils
    dpkg-dev file man-db lintian desktop-file-utils
    qt6-declarative-dev-tools xvfb xdotool x11-utils openbox
    clang libclang-rt-14-dev
    zbar-tools tesseract-ocr tesseract-ocr-chi-sim
    tesseract-ocr-ara tesseract-ocr-tha tesseract-ocr-heb tesseract-ocr-hin fonts-noto-color-emoji
)

purpose="building and running qz-printer"
if [[ ${1:-} == --tests ]]; then
    packages+=("${test_packages[@]}")
    purpose="building, running and testing qz-printer"
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if ((${#missing[@]} == 0)); then
    echo "All packages for $purpose are installed."
    exit 0
fi

as_root=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || {
        echo "Packages missing for $purpose: ${missing[*]}" >&2
        echo "Run this script as root, or install them with apt-get." >&2
        exit 1
    }
    as_root=(sudo)
fi
echo "Installing ${#missing[@]} packages for $purpose: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"

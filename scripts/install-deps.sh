#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
set -euo pipefail

packages=(
    cmake g++ make ninja-build pkg-config git
    qt6-base-dev qt6-declarative-dev
    libusb-1.0-0-dev libhidapi-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    cups-daemon cups-client libcups2-dev
    umockdev libumockdev-dev libglib2.0-dev
    poppler-utils fonts-wqy-microhei
    libzint-dev zbar-tools tesseract-ocr tesseract-ocr-chi-sim
    qml6-module-qtqml qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
    qt6-declarative-dev-tools qt6-qpa-plugins xvfb xdotool x11-utils fonts-dejavu-core
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Sourced or run by run.sh and test.sh; installs only what is missing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  # LLVM's linker: links the test programs in a third of GNU ld's time.
  lld
  libpcap-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 util-linux procps mount python3
  qt6-base-dev xvfb xauth
  # The Qt platform plugin of a Wayland session without X (no DISPLAY).
  qt6-wayland
  # Result charts and the workbook report.
  qt6-charts-dev libqt6opengl6-dev libxlsxwriter-dev
  # Checks that the workbook report opens in a spreadsheet program.
  libreoffice-calc-nogui
  # Arial and Times New Roman metrics for the program's fixed layouts.
  fonts-liberation
  # Simplified Chinese and Japanese interface texts.
  fonts-wqy-microhei fonts-ipafont-gothic qt6-translations-l10n
  # lupdate and lrelease: the program's catalogues and the check that every
  # marked text is translated.
  qt6-l10n-tools
  # The sanitizer trees and the fuzz tests (libFuzzer): the XML document and the tester
  # library's receive path.
  clang libclang-rt-14-dev
  # The USB controller's backends: hidapi (hidraw) and libusb-1.0.
  libhidapi-dev libusb-1.0-0-dev
  # The start-up bench watches for the program's window on a virtual X display.
  libxcb1-dev
  # The dialogs' end-to-end test: a window manager on the virtual display, and
  # the X tools that ask it how the windows stand (xprop, xwininfo).
  openbox x11-utils
  # The locale sources from which the tests make a comma-decimal locale (localedef).
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

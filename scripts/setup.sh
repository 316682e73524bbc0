#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run more than once; downloads nothing but Debian packages.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git patch
  juce-modules-source fst-dev
  fonts-roboto-unhinted
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev
  libgl-dev libglu1-mesa-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libsndfile1-dev libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  librubberband-dev libqm-dsp-dev
  libxtst-dev xvfb xauth x11-utils
)

# The 32-bit x86 build of the VST2 module (and of the test host and the
# unit tests): the multilib compiler and the i386 development packages, and
# the display's test extension library, which the 32-bit host's input steps
# load.
PACKAGES+=(
  g++-multilib
  libasound2-dev:i386 libfreetype-dev:i386 libfontconfig1-dev:i386 libx11-dev:i386
  libxrandr-dev:i386 libxinerama-dev:i386 libxcursor-dev:i386 libxext-dev:i386
  libxcomposite-dev:i386 libxrender-dev:i386 libgl-dev:i386
  libflac-dev:i386 libvorbis-dev:i386 libogg-dev:i386 libpng-dev:i386 libjpeg-dev:i386
  zlib1g-dev:i386 libsndfile1-dev:i386 libfftw3-dev:i386
  libgtest-dev:i386 libgmock-dev:i386
  libxtst6:i386
)

# Runs the 32-bit programs (the tests of the 32-bit tree, the 32-bit test
# host) where the kernel does not: qemu-i386, user-mode emulation.
PACKAGES+=(qemu-user)

# A window manager the editor tests run under (on their own displays):
# openbox moves the keyboard focus on every click, as many light desktops do.
PACKAGES+=(openbox)

# The locales the settings tests read keys under (a Turkic one folds i and I
# otherwise than the rest), and the ones whose decimal sign is not '.' (a
# comma; a sign of two bytes) that the number tests run under.
PACKAGES+=(locales)
LOCALES=(tr_TR en_US de_DE ps_AF)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Generates the locales that are missing (from the locales package).
generate_locales() {
  for l in "${LOCALES[@]}"; do
    if ! locale -a 2>/dev/null | grep -qix "$l.utf-\?8"; then
      echo "setup: generating the locale $l.UTF-8"
      $SUDO localedef -i "$l" -f UTF-8 "$l.UTF-8"
    fi
  done
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  generate_locales
  echo "setup: all packages present"
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
generate_locales

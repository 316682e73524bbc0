#!/usr/bin/env bash
# Builds the plug-in modules (VST3 bundle and VST2 module, and the VST2 module
# for 32-bit x86 hosts) and the tools.
set -euo pipefail
source "$(dirname "$0")/env.sh"

bash "$MELVANE_ROOT/scripts/setup.sh"

melvane_configure "$MELVANE_BUILD_DIR" -DMELVANE_I386_BUILD_DIR="$MELVANE_I386_BUILD_DIR"
cmake --build "$MELVANE_BUILD_DIR" --target melvane_modules -j "$MELVANE_JOBS"

# 32-bit x86
melvane_build_i386

echo
echo "Modules:"
find "$MELVANE_BUILD_DIR/modules/Melvane_artefacts" -maxdepth 3 \( -name "*.vst3" -o -name "*.so" \) -print
find "$MELVANE_I386_BUILD_DIR/modules/Melvane_artefacts" -maxdepth 3 -name "*.so" -printf "%p (32-bit x86)\n"

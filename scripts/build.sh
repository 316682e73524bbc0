#!/usr/bin/env bash
# Builds the plug-in modules (VST3 bundle and VST2 module) and the tools.
set -euo pipefail
source "$(dirname "$0")/env.sh"

bash "$MELVANE_ROOT/scripts/setup.sh"

melvane_configure "$MELVANE_BUILD_DIR"
cmake --build "$MELVANE_BUILD_DIR" --target melvane_modules -j "$MELVANE_JOBS"

echo
echo "Modules:"
find "$MELVANE_BUILD_DIR/modules/Melvane_artefacts" -maxdepth 3 \( -name "*.vst3" -o -name "*.so" \) -print

#!/usr/bin/env bash
# Builds and runs the whole test suite: every test program in the release
# tree (graphical tests under Xvfb), the unit tests in the 32-bit x86 tree,
# then the tests labelled asan again in an AddressSanitizer tree, and the
# tests labelled tsan in a ThreadSanitizer tree (which builds only the
# programs those tests need).
set -euo pipefail
source "$(dirname "$0")/env.sh"

bash "$MELVANE_ROOT/scripts/setup.sh"

melvane_configure "$MELVANE_BUILD_DIR" -DMELVANE_I386_BUILD_DIR="$MELVANE_I386_BUILD_DIR"
cmake --build "$MELVANE_BUILD_DIR" -j "$MELVANE_JOBS"

# 32-bit x86: the end-to-end tests of the release tree compare its VST2
# module with the 64-bit one.
melvane_build_i386 test_engines test_model test_compat test_uikit

status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$MELVANE_BUILD_DIR" --output-on-failure -j "$MELVANE_JOBS" "$@" || status=$?

# 32-bit x86
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$MELVANE_I386_BUILD_DIR" --output-on-failure -L unit -j "$MELVANE_JOBS" "$@" || status=$?

if [ "${MELVANE_SKIP_ASAN:-0}" != "1" ]; then
  melvane_configure "$MELVANE_ASAN_BUILD_DIR" -DMELVANE_SANITIZE=ON -DMELVANE_BUILD_BENCH=OFF
  cmake --build "$MELVANE_ASAN_BUILD_DIR" --target melvane_tests -j "$MELVANE_JOBS"
  ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$MELVANE_ASAN_BUILD_DIR" --output-on-failure -L asan -j "$MELVANE_JOBS" || status=$?
fi

if [ "${MELVANE_SKIP_TSAN:-0}" != "1" ]; then
  melvane_configure "$MELVANE_TSAN_BUILD_DIR" -DMELVANE_SANITIZE_THREAD=ON -DMELVANE_BUILD_BENCH=OFF
  cmake --build "$MELVANE_TSAN_BUILD_DIR" --target melvane_tests -j "$MELVANE_JOBS"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$MELVANE_ROOT/tests/support/tsan.supp" \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$MELVANE_TSAN_BUILD_DIR" --output-on-failure -L tsan -j "$MELVANE_JOBS" || status=$?
fi

exit $status

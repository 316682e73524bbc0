# Common environment of the build scripts (sourced).
MELVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$MELVANE_ROOT"
export CCACHE_SLOPPINESS=time_macros
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
MELVANE_BUILD_DIR=${MELVANE_BUILD_DIR:-$MELVANE_ROOT/build}
MELVANE_ASAN_BUILD_DIR=${MELVANE_ASAN_BUILD_DIR:-$MELVANE_ROOT/build-asan}
MELVANE_TSAN_BUILD_DIR=${MELVANE_TSAN_BUILD_DIR:-$MELVANE_ROOT/build-tsan}
MELVANE_JOBS=${MELVANE_JOBS:-$(nproc)}
MELVANE_I386_BUILD_DIR=${MELVANE_I386_BUILD_DIR:-$MELVANE_ROOT/build-i386}

melvane_configure() {
  local dir=$1; shift
  cmake -S "$MELVANE_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

# The 32-bit x86 tree (cmake/i386): the VST2 module and the console host,
# plus any further targets given, and the probe with which
# scripts/run-i386.sh finds out how to run the tree's programs.
melvane_build_i386() {
  melvane_configure "$MELVANE_I386_BUILD_DIR" \
    -DCMAKE_TOOLCHAIN_FILE="$MELVANE_ROOT/cmake/i386/Toolchain.cmake" -DMELVANE_BUILD_BENCH=OFF
  cmake --build "$MELVANE_I386_BUILD_DIR" --target Melvane_VST melvane-host melvane-i386-probe "$@" -j "$MELVANE_JOBS"
}

# How the 32-bit tree's programs run here: "native" or "emulated"; fails,
# saying why and how to mend it, when they can run neither way.
melvane_i386_mode() {
  "$MELVANE_ROOT/scripts/run-i386.sh" --mode "$MELVANE_I386_BUILD_DIR"
}

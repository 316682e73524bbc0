#!/usr/bin/env bash
# Runs a 32-bit x86 program of the 32-bit tree (build-i386): directly when the
# kernel runs 32-bit programs, otherwise through Debian's qemu-i386 (user-mode
# emulation, package qemu-user, installed by scripts/setup.sh).
#
#   run-i386.sh <program> [arguments...]   runs the program, exit code passed on
#   run-i386.sh --mode <32-bit tree>       prints "native" or "emulated", and
#                                          fails, saying why, when neither works
#
# MELVANE_I386_EMULATE=1 forces emulation (to try it on a machine whose kernel
# would run the program); MELVANE_I386_EMULATE=0 forbids it.
#
# Whether the kernel runs 32-bit programs is found out by running the probe
# the 32-bit tree builds (melvane-i386-probe, at the root of the tree the
# program belongs to), never from the kernel's configuration.
# CMake runs the 32-bit tree's test programs through this script
# (CMAKE_CROSSCOMPILING_EMULATOR in cmake/i386/Toolchain.cmake); so do the
# end-to-end tests that start the 32-bit console host.
set -uo pipefail

readonly probe_name=melvane-i386-probe
readonly cannot_run=125

die() {
  echo "run-i386: $*" >&2
  exit $cannot_run
}

# The root of the build tree (the folder holding CMakeCache.txt) a file lies in.
tree_of() {
  local dir
  dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd) || return 1
  while [ "$dir" != "/" ]; do
    if [ -f "$dir/CMakeCache.txt" ]; then
      echo "$dir"
      return 0
    fi
    dir=$(dirname "$dir")
  done
  return 1
}

# Prints "native" or "emulated" for the tree, or fails with the reason.
choose_mode() {
  local tree=$1
  local probe=${MELVANE_I386_PROBE:-$tree/$probe_name}
  local emulate=${MELVANE_I386_EMULATE:-}

  if [ "$emulate" != "1" ]; then
    if [ ! -x "$probe" ]; then
      die "the probe $probe is missing: build it with" \
          "'cmake --build $tree --target $probe_name' (scripts/build.sh does)"
    fi
    # A kernel without 32-bit support refuses the file (exit 126, "Exec format
    # error"); only the probe's own answer counts as success.
    if [ "$("$probe" 2>/dev/null)" = "i386" ]; then
      echo native
      return 0
    fi
    if [ "$emulate" = "0" ]; then
      die "this kernel does not run 32-bit x86 programs and MELVANE_I386_EMULATE=0 forbids emulation"
    fi
  fi

  if ! command -v qemu-i386 >/dev/null 2>&1; then
    local why="this kernel does not run 32-bit x86 programs"
    [ "$emulate" = "1" ] && why="MELVANE_I386_EMULATE=1 asks for emulation"
    die "$why, and qemu-i386 is not installed: install Debian's qemu-user" \
        "(scripts/setup.sh does: 'apt-get install qemu-user')"
  fi
  echo emulated
}

if [ $# -lt 1 ]; then
  echo "usage: run-i386.sh <program> [arguments...] | --mode <32-bit tree>" >&2
  exit 2
fi

if [ "$1" = "--mode" ]; then
  [ $# -eq 2 ] || die "usage: run-i386.sh --mode <32-bit tree>"
  mode=$(choose_mode "$2") || exit $cannot_run
  if [ "$mode" = emulated ]; then
    # The emulator itself must run the tree's programs (the i386 C library
    # and loader come from the i386 packages).
    probe=${MELVANE_I386_PROBE:-$2/$probe_name}
    if [ -x "$probe" ] && [ "$(qemu-i386 "$probe" 2>&1)" != "i386" ]; then
      die "qemu-i386 cannot run $probe: $(qemu-i386 "$probe" 2>&1 | head -3)" \
          "(are the i386 packages scripts/setup.sh installs present?)"
    fi
  fi
  echo "$mode"
  exit 0
fi

program=$1
shift
[ -f "$program" ] || die "no such program: $program"
tree=$(tree_of "$program") || tree=$(dirname "$program")
mode=$(choose_mode "$tree") || exit $cannot_run
if [ "$mode" = native ]; then
  exec "$program" "$@"
fi
exec qemu-i386 "$program" "$@"

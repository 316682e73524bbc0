#!/usr/bin/env bash
# Builds and runs the whole test suite: every test program in the release
# tree, the unit tests in the 32-bit x86 tree,
# then the tests labelled asan again in an AddressSanitizer tree, and the
# tests labelled tsan in a ThreadSanitizer tree (which builds only the
# programs those tests need).
#
# 32-bit programs run through scripts/run-i386.sh: directly where the kernel
# runs them, otherwise (or with MELVANE_I386_EMULATE=1) emulated by qemu-i386.
# Emulated, the end-to-end comparisons of the 32-bit module with the 64-bit
# one still run whole, but of the 32-bit unit tests only those labelled
# word-size (emulating all of them would take hours); the run says which way
# it went and lists what it left out. Where 32-bit programs can run neither
# way, the run fails and says why.
#
# ctest runs on a fresh Xvfb of the run's own (never the display this
# script was started from), and each test that needs a display (labelled
# gui) on a display of its own, a fresh Xvfb for that test alone: both come
# from scripts/own-display.sh. No test's input or windows reach another's.
set -euo pipefail
source "$(dirname "$0")/env.sh"

bash "$MELVANE_ROOT/scripts/setup.sh"

melvane_configure "$MELVANE_BUILD_DIR" -DMELVANE_I386_BUILD_DIR="$MELVANE_I386_BUILD_DIR"
cmake --build "$MELVANE_BUILD_DIR" -j "$MELVANE_JOBS"

# 32-bit x86: the end-to-end tests of the release tree compare its VST2
# module with the 64-bit one.
melvane_build_i386 test_engines test_model test_modules test_compat test_uikit test_tools melvane-bare-editor-host melvane-symbol-clash-host

status=0

run_ctest() {
  MELVANE_OWN_DISPLAY=1 "$MELVANE_ROOT/scripts/own-display.sh" ctest "$@"
}

# How 32-bit programs run on this machine (the launcher prints why when they
# can run neither way; the end-to-end tests of the 32-bit module then fail
# with the same words).
if i386_mode=$(melvane_i386_mode); then
  if [ "$i386_mode" = native ]; then
    echo "test: 32-bit x86 programs run natively: all 32-bit unit tests run"
  elif [ "${MELVANE_I386_EMULATE:-}" = "1" ]; then
    echo "test: 32-bit x86 programs run emulated by qemu-i386 (MELVANE_I386_EMULATE=1)"
  else
    echo "test: this kernel runs no 32-bit x86 programs: they run emulated by qemu-i386"
  fi
else
  echo "test: FAILED: 32-bit x86 programs can run neither natively nor emulated (see above)" >&2
  status=1
  i386_mode=none
fi

run_ctest --test-dir "$MELVANE_BUILD_DIR" --output-on-failure -j "$MELVANE_JOBS" "$@" || status=$?

# 32-bit x86
case "$i386_mode" in
  native)
    run_ctest --test-dir "$MELVANE_I386_BUILD_DIR" --output-on-failure -L unit -j "$MELVANE_JOBS" "$@" || status=$?
    ;;
  emulated)
    # What is left out: the unit tests not labelled word-size, by suite; the
    # whole list goes to a file.
    left_out="$MELVANE_I386_BUILD_DIR/Testing/left-out-when-emulated.txt"
    mkdir -p "$(dirname "$left_out")"
    if ctest --test-dir "$MELVANE_I386_BUILD_DIR" -N -L unit -LE word-size "$@" \
         | sed -n 's/^ *Test *#[0-9]*: *//p' > "$left_out"; then
      echo "test: emulated, the 32-bit tree runs only its word-size tests; left out:" \
           "$(wc -l < "$left_out") unit tests (list: $left_out), by suite:"
      sed 's/\..*//' "$left_out" | sort | uniq -c | awk '
        { item[NR] = sprintf ("%s (%d)", $2, $1) }
        END { half = int ((NR + 1) / 2); for (i = 1; i <= half; ++i) printf "  %-50s %s\n", item[i], item[i + half] }'
    else
      echo "test: FAILED: cannot list the 32-bit tree's tests" >&2
      status=1
    fi
    run_ctest --test-dir "$MELVANE_I386_BUILD_DIR" --output-on-failure -L word-size -j "$MELVANE_JOBS" "$@" || status=$?
    ;;
esac

if [ "${MELVANE_SKIP_ASAN:-0}" != "1" ]; then
  melvane_configure "$MELVANE_ASAN_BUILD_DIR" -DMELVANE_SANITIZE=ON -DMELVANE_BUILD_BENCH=OFF
  cmake --build "$MELVANE_ASAN_BUILD_DIR" --target melvane_tests -j "$MELVANE_JOBS"
  ASAN_OPTIONS=detect_leaks=0 run_ctest --test-dir "$MELVANE_ASAN_BUILD_DIR" --output-on-failure -L asan -j "$MELVANE_JOBS" || status=$?
fi

if [ "${MELVANE_SKIP_TSAN:-0}" != "1" ]; then
  melvane_configure "$MELVANE_TSAN_BUILD_DIR" -DMELVANE_SANITIZE_THREAD=ON -DMELVANE_BUILD_BENCH=OFF
  cmake --build "$MELVANE_TSAN_BUILD_DIR" --target melvane_tests -j "$MELVANE_JOBS"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$MELVANE_ROOT/tests/support/tsan.supp" \
    run_ctest --test-dir "$MELVANE_TSAN_BUILD_DIR" --output-on-failure -L tsan -j "$MELVANE_JOBS" || status=$?
fi

# Nothing the run started outlives it. A program from one of the build
# trees still running with parent 1 (an orphan), started during this run, is
# left by a test that did not end what it started: the run names it, ends it
# and fails. Programs still being ended get a few seconds. A process counts
# as a build tree's when the program it runs (its executable, or under the
# 32-bit emulator the program that the emulator runs, its first argument)
# lies in that tree: the whole path, compared as a prefix, never split on
# blanks nor looked for anywhere in a command line.
build_trees=()
for tree in "$MELVANE_BUILD_DIR" "$MELVANE_ASAN_BUILD_DIR" "$MELVANE_TSAN_BUILD_DIR" "$MELVANE_I386_BUILD_DIR"; do
  build_trees+=("$(realpath -m -- "$tree")")
done

# The program a process runs, as a whole path; fails when it cannot be told.
program_of() {
  local pid=$1 program emulator emulated cwd
  program=$(readlink -- "/proc/$pid/exe") || return 1
  case ${program##*/} in
    qemu-i386 | qemu-i386-static | *i386-binfmt*)
      { IFS= read -r -d '' emulator && IFS= read -r -d '' emulated; } < "/proc/$pid/cmdline" || return 1
      if [[ $emulated != /* ]]; then
        cwd=$(readlink -- "/proc/$pid/cwd") || return 1
        emulated=$cwd/$emulated
      fi
      program=$(realpath -m -- "$emulated") ;;
  esac
  printf '%s\n' "$program"
}

leftovers() {
  local pid ppid etimes stat program tree
  while read -r pid ppid etimes stat; do
    [ "$ppid" = 1 ] && [ "$etimes" -le "$SECONDS" ] && [[ $stat != Z* ]] || continue
    program=$(program_of "$pid") || continue
    for tree in "${build_trees[@]}"; do
      if [[ $program == "$tree"/* ]]; then
        printf '%s %s %s %s %s\n' "$pid" "$ppid" "$etimes" "$stat" "$(ps -o args= -p "$pid" || true)"
        break
      fi
    done
  done < <(ps -eo pid=,ppid=,etimes=,stat=)
}
for _ in $(seq 50); do
  [ -z "$(leftovers)" ] && break
  sleep 0.2
done
left=$(leftovers)
if [ -n "$left" ]; then
  echo "test: FAILED: the run left programs of its own running (pid, parent, seconds, state, command):" >&2
  echo "$left" >&2
  for pid in $(echo "$left" | awk '{ print $1 }'); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  status=1
fi

exit $status

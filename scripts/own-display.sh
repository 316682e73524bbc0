#!/usr/bin/env bash
# Runs a command on a display of its own: a fresh Xvfb, which nothing else
# uses, started for the command and stopped after it.
#
#   own-display.sh <command> [arguments...]
#
# ctest runs the programs of tests that need a display through this script
# (tests labelled gui, see tests/CMakeLists.txt); it sets MELVANE_OWN_DISPLAY=1
# for those tests only, and without it the script just runs the command (the
# program's other tests, and ctest's listing of a program's tests).
#
# Input sent through the display's test extension goes to whichever window
# has the keyboard focus or lies under the pointer on that display, and a
# window shown there may take the focus from another: on a display of its
# own, nothing but the test itself reaches its windows. The display number
# is drawn at random from 1000-59999, clear of the numbers desktops and
# xvfb-run take and of :0, to which a program started with no DISPLAY at all
# turns; a number already taken (Xvfb's lock file says so, atomically) is
# drawn again. Any number of these run side by side; only clients holding
# the server's cookie may connect.
#
# The command's exit code is passed on; when the server cannot be started
# the script says why and exits with 125.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: own-display.sh <command> [arguments...]" >&2
  exit 2
fi
if [ "${MELVANE_OWN_DISPLAY:-}" != "1" ]; then
  exec "$@"
fi
unset MELVANE_OWN_DISPLAY WAYLAND_DISPLAY

readonly cannot_run=125
die() {
  echo "own-display: $*" >&2
  exit $cannot_run
}

work=
server=
stop() {
  if [ -n "$server" ] && kill -TERM "$server" 2>/dev/null; then
    # A few seconds to end, then no more.
    for _ in $(seq 50); do
      kill -0 "$server" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  server=
  [ -z "$work" ] || rm -rf -- "$work"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
work=$(mktemp -d "${TMPDIR:-/tmp}/melvane-display.XXXXXX") || die "cannot make a temporary folder"

# The server's cookie: the server takes every entry of its authority file,
# whatever display it names; the clients' file names the display once known.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$work/server" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null \
  || die "cannot write an authority file (xauth)"

number=
for _ in $(seq 20); do
  candidate=$(( 1000 + (RANDOM * 32768 + RANDOM) % 59000 ))
  rm -f -- "$work/number"
  mkfifo "$work/number" || die "cannot make a pipe in $work"
  Xvfb ":$candidate" -displayfd 3 -auth "$work/server" -nolisten tcp -screen 0 1920x1080x24 \
    3>"$work/number" </dev/null >"$work/log" 2>&1 &
  server=$!
  # Xvfb writes the display's number once it takes connections; it ends
  # without a word there when the number is taken.
  reply=
  read -r -t 30 reply <"$work/number" || true
  if [ "$reply" = "$candidate" ]; then
    number=$candidate
    break
  fi
  if kill -0 "$server" 2>/dev/null; then
    die "Xvfb did not start within 30 s: $(tail -n 5 "$work/log" | tr '\n' ' ')"
  fi
  wait "$server" 2>/dev/null
  server=
done
[ -n "$number" ] || die "Xvfb found no free display: $(tail -n 5 "$work/log" | tr '\n' ' ')"

export DISPLAY=":$number"
export XAUTHORITY="$work/client"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null \
  || die "cannot write an authority file (xauth)"

# In the foreground: it gets the terminal's signals as it would without
# this script (a signal to the script alone takes effect once it has ended).
"$@"
exit $?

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
# (Xvfb missing too) the script says why and exits with 125.
#
# However the script ends, the server and the temporary folder with the
# cookie files go. A signal (TERM, INT, HUP) ends it through its traps; a
# KILL, which no trap sees, is what ctest sends at a test's time limit, to
# the script and to every process below it (the server too, which then
# leaves its socket behind). For that a guard, started in a session of its
# own outside the script's tree of processes, waits for the script to go:
# it reads a pipe whose only writer is the script, which tells it the
# server's process and display number, and at the pipe's end stops a
# server still running, removes the socket of one that was killed outright,
# and removes the temporary folder.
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

command -v Xvfb >/dev/null 2>&1 || die "Xvfb is not installed (Debian package xvfb)"
command -v xauth >/dev/null 2>&1 || die "xauth is not installed (Debian package xauth)"

# Runs in the guard's own process (see above), with the temporary folder as
# its argument and the pipe as its input.
guard() {
  local work=$1 line server= number=
  while read -r line; do
    case $line in
      "server "*) read -r server number <<<"${line#server }" ;;
    esac
  done
  # Still the server this script started (its authority file names the
  # temporary folder), not a process that took its number since.
  ours() {
    [ -n "$server" ] && tr '\0' '\n' <"/proc/$server/cmdline" 2>/dev/null | grep -qxF -- "$work/server"
  }
  if ours; then
    kill -TERM "$server" 2>/dev/null
    for _ in $(seq 50); do ours || break; sleep 0.1; done
    ours && kill -KILL "$server" 2>/dev/null
    for _ in $(seq 50); do ours || break; sleep 0.1; done
  fi
  # A server being killed has let go of its memory (its command line reads
  # empty) before it has closed its sockets: wait (seconds at most) until it
  # has ended (gone, or ended and not yet reaped) before looking at who
  # listens on its socket.
  ended() {
    local state
    state=$(awk '{ print $3 }' "/proc/$server/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
  }
  if [ -n "$server" ]; then
    for _ in $(seq 50); do ended && break; sleep 0.1; done
  fi
  # A server killed outright leaves its socket's file behind (with
  # -displayfd it keeps no lock file): removed unless a server listens there
  # again, one that took the number since.
  local socket="/tmp/.X11-unix/X$number"
  if [ -n "$number" ] && ! ours && [ -S "$socket" ] && ! grep -qE " @?$socket\$" /proc/net/unix; then
    rm -f -- "$socket"
  fi
  rm -rf -- "$work"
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

# The guard's pipe: opened for reading and writing here, so that neither
# side waits for the other; no other process holds it for writing (each
# program started below has it closed), so the guard reads its end once this
# script has gone.
mkfifo "$work/guard" || die "cannot make a pipe in $work"
exec {tell}<>"$work/guard"
setsid -f bash -c "$(declare -f guard); guard \"\$1\"" own-display-guard "$work" \
  <"$work/guard" >/dev/null 2>&1 {tell}>&- || die "cannot start the guard (setsid)"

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
    3>"$work/number" </dev/null >"$work/log" 2>&1 {tell}>&- &
  server=$!
  echo "server $server $candidate" >&"$tell"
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
"$@" {tell}>&-
exit $?

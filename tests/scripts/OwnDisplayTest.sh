#!/usr/bin/env bash
# scripts/own-display.sh ended every way: when its command returns, by a
# signal to its process group, by KILL to it alone, and by KILL to it and
# every process below it (what ctest does at a test's time limit). Each time
# the server, its socket and the temporary folder with the cookie files go.
# Without Xvfb it says that Xvfb is missing and exits with 125.
#
#   OwnDisplayTest.sh <path of own-display.sh>
set -u

script=$1
failures=0
fail() {
  echo "FAIL ($case): $*" >&2
  failures=$((failures + 1))
}

# Waits up to 10 s for a condition (a command).
within_10s() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/own-display-test.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT

# Without Xvfb on the path.
case="without Xvfb"
mkdir "$scratch/empty"
said=$(PATH="$scratch/empty" MELVANE_OWN_DISPLAY=1 /bin/bash "$script" true 2>&1)
status=$?
[ $status -eq 125 ] || fail "exit code $status, not 125"
[[ $said == *"Xvfb is not installed"*"xvfb"* ]] || fail "said: $said"

# The command tells its process, display and authority file, then waits.
command='echo "$$ $DISPLAY $XAUTHORITY" >"$1.tmp" && mv "$1.tmp" "$1" && exec sleep 60'
# Or waits for the test to let it return.
command_returning='echo "$$ $DISPLAY $XAUTHORITY" >"$1.tmp" && mv "$1.tmp" "$1" && while ! [ -e "$1.return" ]; do sleep 0.05; done; exit 3'

# A process that runs (not one ended and not yet reaped).
runs() { local state; [ -n "$1" ] && state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]; }
gone() { ! [ -e "$work" ] && ! [ -e "$socket" ] && ! runs "$server"; }

for case in "returns" "TERM to its group" "HUP to its group" "KILL to it" "KILL to it and below"; do
  ready="$scratch/ready"
  rm -f -- "$ready" "$ready.return"
  if [ "$case" = "returns" ]; then
    MELVANE_OWN_DISPLAY=1 setsid "$script" sh -c "$command_returning" sh "$ready" &
  else
    MELVANE_OWN_DISPLAY=1 setsid "$script" sh -c "$command" sh "$ready" &
  fi
  launcher=$!
  within_10s test -s "$ready" || { fail "the command did not start"; kill -KILL "$launcher"; continue; }
  read -r commandPid display xauthority <"$ready"
  number=${display#:}
  work=$(dirname -- "$xauthority")
  socket="/tmp/.X11-unix/X$number"
  # The server: the script's child serving the display.
  server=$(ps -o pid=,args= --ppid "$launcher" | awk -v d="$display" '$2 == "Xvfb" && $3 == d { print $1 }')
  [ -n "$server" ] && [ -S "$socket" ] && [ -f "$work/client" ] || fail "no server, socket or cookie file found"

  case $case in
    returns)
      touch "$ready.return"
      wait "$launcher"
      status=$?
      [ $status -eq 3 ] || fail "exit code $status, not 3"
      # Gone by the time the script has returned.
      gone || fail "left behind when it returned: $(ls -d -- "$work" "$socket" 2>/dev/null)"
      continue
      ;;
    "TERM to its group") kill -TERM -- "-$launcher" ;;
    "HUP to its group") kill -HUP -- "-$launcher" ;;
    "KILL to it") kill -KILL "$launcher" ;;
    "KILL to it and below") kill -KILL "$launcher" "$server" "$commandPid" ;;
  esac
  within_10s gone || fail "left behind: $(ls -d -- "$work" "$socket" 2>/dev/null) $(runs "$server" && echo "server $server")"
  wait "$launcher" 2>/dev/null
  kill -KILL "$commandPid" 2>/dev/null # the command, where only the script was killed
done

[ $failures -eq 0 ] && echo "all cases passed"
exit $((failures > 0))

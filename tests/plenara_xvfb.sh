#!/usr/bin/env bash
# The real program on an X server of its own (Xvfb), with a fresh data and
# runtime folder: it starts and shows its main window, makes its data folder,
# refuses a second start (which brings the first to the front), and ends
# cleanly on SIGTERM, leaving no socket behind; the command line's jobs run
# without a display.
#   plenara_xvfb.sh PLENARA
# Run under xvfb-run (ctest does); needs xdotool and xwininfo.
set -euo pipefail
plenara=$1
work=$(mktemp -d)
trap 'kill -KILL ${first:-} ${second:-} 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_DATA_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=$XDG_RUNTIME_DIR/Plenara.socket

fail() { echo "FAIL: $*" >&2; xwininfo -root -tree | grep -i plenara >&2 || true; exit 1; }
# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
# The main window is mapped at its size (260 x 415); message boxes are not.
main_shown() { xwininfo -root -tree | grep -q '"Plenara": ("plenara" "plenara")  260x415'; }
boxes() { xwininfo -root -tree | grep '"Plenara": ("plenara" "plenara")' | grep -vc '260x415' || true; }

"$plenara" >"$work/first.log" 2>&1 &
first=$!
wait_for '[ -S "$socket" ]' 30 || fail "the first start did not take the single-instance socket"
wait_for '[ -d "$XDG_DATA_HOME/plenara" ]' 30 || fail "no data folder in \$XDG_DATA_HOME"
# Whatever start-up has to say is answered, then the main window is up.
for ((i = 0; i < 40; i++)); do
  main_shown && break
  if [ "$(boxes)" -gt 0 ]; then xdotool key Return; fi
  sleep 0.5
done
main_shown || fail "the main window was not shown"

"$plenara" >"$work/second.log" 2>&1 &
second=$!
wait_for '[ "$(boxes)" -gt 0 ]' 30 || fail "the second start showed no message"
kill -0 $first || fail "the first start ended"
xdotool key Return
wait_for '! kill -0 $second 2>/dev/null' 30 || fail "the second start did not end"
wait $second || fail "the second start ended with status $?"
second=
[ -S "$socket" ] || fail "the first start lost its socket"
main_shown || fail "the first start's main window went away"

kill -TERM $first
wait_for '! kill -0 $first 2>/dev/null' 30 || fail "SIGTERM did not end the program"
status=0
wait $first || status=$?
first=
[ $status -eq 0 ] || { cat "$work/first.log" >&2; fail "the program ended with status $status"; }
[ ! -e "$socket" ] || fail "the socket was left behind"
# The jobs for scripts need no display: without one, the program does the
# job or says on standard error why it could not (status 0 or 1, never a
# crash for want of a window).
status=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$plenara" --database "$work/cli.vdbd" \
  --export-csv "$work/cli.csv" >"$work/cli.out" 2>"$work/cli.err" || status=$?
case $status in
  0) [ -s "$work/cli.csv" ] || fail "--export-csv succeeded but wrote no file" ;;
  1) grep -q '^plenara: ' "$work/cli.err" || { cat "$work/cli.err" >&2; fail "--export-csv failed without a reason"; } ;;
  *) cat "$work/cli.err" >&2; fail "--export-csv without a display ended with status $status" ;;
esac
echo "1 passed, 0 failed"

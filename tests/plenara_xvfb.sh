#!/usr/bin/env bash
# The real program on an X server of its own (Xvfb), with a fresh data and
# runtime folder: it starts and shows its main window, makes its data folder,
# creates its database there without a word, refuses a second start (which
# brings the first to the front), takes a task typed into its editor, and
# ends cleanly on SIGTERM, leaving no socket behind and a database the
# integrity check finds clean; the command line's jobs run without a display
# on a real database.
#   plenara_xvfb.sh PLENARA VDBCHECK
# Run under xvfb-run (ctest does); needs xdotool and xwininfo.
set -euo pipefail
plenara=$1
vdbcheck=$2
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
# (A pipe into "grep -q" would fail under pipefail when grep stops reading
# early; these read to the end.)
# The main window is mapped at its size (260 x 415); message boxes are not.
main_shown() { xwininfo -root -tree | grep '"Plenara": ("plenara" "plenara")  260x415' >/dev/null; }
boxes() { xwininfo -root -tree | grep '"Plenara": ("plenara" "plenara")' | grep -vc '260x415' || true; }

"$plenara" >"$work/first.log" 2>&1 &
first=$!
wait_for '[ -S "$socket" ]' 30 || fail "the first start did not take the single-instance socket"
wait_for '[ -d "$XDG_DATA_HOME/plenara" ]' 30 || fail "no data folder in \$XDG_DATA_HOME"
# A first start on a new database has nothing to say: the main window comes
# up with no message box before it.
answered=0
for ((i = 0; i < 40; i++)); do
  main_shown && break
  if [ "$(boxes)" -gt 0 ]; then answered=$((answered + 1)); xdotool key Return; fi
  sleep 0.5
done
main_shown || fail "the main window was not shown"
[ $answered -eq 0 ] || { cat "$work/first.log" >&2; fail "start-up showed $answered message box(es)"; }
database=$XDG_DATA_HOME/plenara/ToDo.vdbd
[ -s "$database" ] || fail "no database at $database"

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

# A task added with the keyboard: Ctrl+N opens the editor on a new task, its
# name typed and saved with Return.
main_window=$(xwininfo -root -tree | grep '"Plenara": ("plenara" "plenara")  260x415' | awk '{print $1}')
xdotool windowfocus "$main_window" 2>/dev/null || true
xdotool key ctrl+n
editor_shown() { xwininfo -root -tree | grep '"Edit — Plenara"' >/dev/null; }
# Keys go to the window that has the focus: typing before the editor has it
# loses the first letters.
editor_focused() {
  local editor
  editor=$(xwininfo -root -tree | grep '"Edit — Plenara"' | awk '{print $1}')
  [ -n "$editor" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$((editor))" ]
}
wait_for editor_shown 30 || fail "Ctrl+N opened no editor"
wait_for editor_focused 30 || fail "the editor did not take the focus"
xdotool type --delay 20 "Water the roses"
xdotool key Return
wait_for '! editor_shown' 30 || fail "Return did not save and close the editor"

kill -TERM $first
wait_for '! kill -0 $first 2>/dev/null' 30 || fail "SIGTERM did not end the program"
status=0
wait $first || status=$?
first=
[ $status -eq 0 ] || { cat "$work/first.log" >&2; fail "the program ended with status $status"; }
[ ! -e "$socket" ] || fail "the socket was left behind"
"$vdbcheck" "$database" >"$work/check.log" 2>&1 || { cat "$work/check.log" >&2; fail "the database is not clean after the program ended"; }
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$plenara" --database "$database" \
  --export-csv "$work/gui.csv" >"$work/gui.out" 2>&1 || { cat "$work/gui.out" >&2; fail "the program's database could not be exported"; }
grep -q '^Water the roses,' "$work/gui.csv" || { cat "$work/gui.csv" >&2; fail "the task added in the window is not in the database"; }
# The jobs for scripts need no display and work on a real database: a task
# imported from a calendar file is in the CSV export, a backup is made, and
# the database stays clean.
cat >"$work/in.ics" <<'ICS'
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//plenara test//EN
BEGIN:VTODO
UID:xvfb-1@plenara
SUMMARY:Water the plants
DESCRIPTION:Twice a week
DUE;VALUE=DATE:20270105
PRIORITY:1
END:VTODO
END:VCALENDAR
ICS
cli() {
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$plenara" --database "$work/cli.vdbd" "$@" \
    >"$work/cli.out" 2>"$work/cli.err"
}
cli --import-ics "$work/in.ics" || { cat "$work/cli.err" >&2; fail "--import-ics failed"; }
cli --export-csv "$work/cli.csv" || { cat "$work/cli.err" >&2; fail "--export-csv failed"; }
grep -q 'Water the plants' "$work/cli.csv" || { cat "$work/cli.csv" >&2; fail "the imported task is not in the export"; }
cli --backup || { cat "$work/cli.err" >&2; fail "--backup failed"; }
ls "$work"/backups/cli-*.vdbd >/dev/null 2>&1 || { ls -R "$work" >&2; fail "--backup made no backup"; }
"$vdbcheck" "$work/cli.vdbd" >"$work/check.log" 2>&1 || { cat "$work/check.log" >&2; fail "the command line's database is not clean"; }

# With PLENARA_SCREENSHOT_DIR set (ctest sets it when xwd and netpbm are
# there), the windows of a database with a few tasks of today are drawn into
# $PLENARA_SCREENSHOT_DIR/appstream: the software centre's screenshots
# (packaging/screenshots/ keeps the ones published).
if [ -n "${PLENARA_SCREENSHOT_DIR:-}" ]; then
  shots=$PLENARA_SCREENSHOT_DIR/appstream
  mkdir -p "$shots"
  today=$(date +%Y%m%d)
  cat >"$work/shots.ics" <<ICS
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//plenara screenshots//EN
BEGIN:VTODO
UID:shot-1@plenara
SUMMARY:Pay the electricity bill
DUE;VALUE=DATE:$today
PRIORITY:1
CATEGORIES:Home
END:VTODO
BEGIN:VTODO
UID:shot-2@plenara
SUMMARY:Call the dentist
DUE;VALUE=DATE:$(date -d yesterday +%Y%m%d)
PRIORITY:3
CATEGORIES:Health
END:VTODO
BEGIN:VTODO
UID:shot-3@plenara
SUMMARY:Water the roses
DESCRIPTION:Twice a week in summer
DUE;VALUE=DATE:$today
RRULE:FREQ=WEEKLY
PRIORITY:5
CATEGORIES:Garden
END:VTODO
BEGIN:VTODO
UID:shot-4@plenara
SUMMARY:Send the quarterly report
DUE;VALUE=DATE:$today
STATUS:COMPLETED
COMPLETED:${today}T090000Z
PRIORITY:3
CATEGORIES:Work
END:VTODO
BEGIN:VTODO
UID:shot-5@plenara
SUMMARY:Team meeting
DUE:$(date -d tomorrow +%Y%m%d)T100000
PRIORITY:3
CATEGORIES:Work
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Team meeting
TRIGGER:-PT15M
END:VALARM
END:VTODO
END:VCALENDAR
ICS
  shot_db=$work/shots.vdbd
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$plenara" --database "$shot_db" \
    --import-ics "$work/shots.ics" >"$work/shots.out" 2>&1 || { cat "$work/shots.out" >&2; fail "the screenshots' tasks were not imported"; }
  "$plenara" --database "$shot_db" >"$work/shots.log" 2>&1 &
  first=$!
  wait_for main_shown 30 || fail "the main window was not shown for the screenshots"
  main_window=$(xwininfo -root -tree | grep '"Plenara": ("plenara" "plenara")  260x415' | awk '{print $1}')
  # Draws window $1 into $shots/$2.png once it has painted.
  shoot() {
    sleep 1
    xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$2.png" || fail "no screenshot $2"
  }
  shoot "$main_window" day-view
  xdotool windowfocus "$main_window" 2>/dev/null || true
  xdotool key F6
  shoot "$main_window" category-view
  xdotool key F6 ctrl+n
  wait_for editor_shown 30 || fail "Ctrl+N opened no editor for the screenshot"
  wait_for editor_focused 30 || fail "the editor did not take the focus"
  xdotool type --delay 20 "Book the summer holiday"
  shoot "$(xwininfo -root -tree | grep '"Edit — Plenara"' | awk '{print $1}')" editor
  xdotool key Escape
  wait_for '! editor_shown' 30 || fail "Escape did not close the editor"
  kill -TERM $first
  wait_for '! kill -0 $first 2>/dev/null' 30 || fail "SIGTERM did not end the program"
  first=
fi
echo "1 passed, 0 failed"

#!/usr/bin/env bash
# The program on a virtual display: five searches run to their outcome and a sixth waits on a
# page that never ends, then File > Exit by the user's keys. The program ends at once, and
# db.mdb itself holds what the runs wrote: a copy of that file alone (as users back up their
# searches) has every outcome, and no log with rows is left beside it.
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
source "$(dirname "$0")/common.sh"
step() { echo "step: $*"; }

# A display of its own; Xvfb picks a free number and writes it once it takes connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null & pids+=($!)
wait_for 10 'test -s "$work/display"' || fail "no virtual display"
display=:$(cat "$work/display")

echo "<html><body>the keyword is here</body></html>" >"$work/pages/page.html"
add_searches 5 "http://127.0.0.1:$port/page.html" 60
q "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout)
   VALUES ('http://127.0.0.1:$port/hang/page', 'keyword', 1, 1, 'Days', 600)"
hanging=$(q "SELECT max(VLid) FROM search")

# With searches in the database the main window shows at start.
(DISPLAY=$display QT_QPA_PLATFORM=xcb exec "$work/prog/vantorel") 2>>"$work/err" & pids+=($!)
running=$!
finished() { [ "$(count "VLlaststatus = 'F' AND VLactive = 1")" = 5 ]; }
wait_for 90 finished || fail "only $(count "VLlaststatus = 'F'") of 5 searches ran"
waiting() { [ "$(count "VLactive = 3 AND VLid = $hanging")" = 1 ]; }
wait_for 30 waiting || fail "the sixth search did not start"

step "File > Exit"
export DISPLAY=$display
xq() { timeout -k 1 5 "$@"; }
window=$(xq xdotool search --onlyvisible --pid $running --name '^Vantorel' | head -1)
[ -n "$window" ] || fail "no main window"
shown() { xq xdotool search --onlyvisible --pid $running 2>/dev/null | wc -l; }
before=$(shown)
menu_open() { [ "$(shown)" -gt "$before" ]; }
# Keys reach the window that has the focus; on a busy machine the first ones may come too early,
# and a menu that opens late is not asked for again (that would close it).
open_file_menu() {
  menu_open && return
  xq xdotool windowfocus --sync "$window" && xq xdotool key alt+f && wait_tenths 20 menu_open
}
wait_tenths 100 open_file_menu || fail "the File menu did not open"
xq xdotool key e
ended() { ! kill -0 $running 2>/dev/null || [ "$(ps -o stat= -p $running)" = Z ]; }
# The page would hang for two minutes and the search wait ten: Exit waits for neither.
wait_tenths 300 ended || fail "Exit did not end the program"
wait $running; code=$?
[ $code = 0 ] || fail "Exit ended with $code: $(cat "$work/err")"

step "db.mdb alone"
mkdir "$work/copy"
cp "$db" "$work/copy/db.mdb"
copy() { sqlite3 "$work/copy/db.mdb" "$1"; }
[ "$(copy "PRAGMA integrity_check")" = ok ] || fail "the copy is damaged"
[ "$(copy "SELECT count(*) FROM search WHERE VLlaststatus = 'F' AND VLactive = 1")" = 5 ] ||
  fail "the copy has $(copy "SELECT count(*) FROM search WHERE VLlaststatus = 'F'") of 5 outcomes"
[ "$(copy "SELECT VLactive FROM search WHERE VLid = $hanging")" = 3 ] ||
  fail "the copy does not have the sixth search running"
[ ! -s "$db-wal" ] || fail "the log beside db.mdb holds $(stat -c %s "$db-wal") bytes"
echo "exit checks passed"

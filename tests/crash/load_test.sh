#!/usr/bin/env bash
# 300 raw searches at once against a local page server while two other processes update other
# columns of the same rows as fast as they can: every row ends with its status, nothing logs a
# locked database, and the other processes' last writes are still there.
source "$(dirname "$0")/common.sh"
echo "<html><body>the keyword is here</body></html>" >"$work/pages/page.html"
add_searches 300 "http://127.0.0.1:$port/page.html" 60

# Each writer updates its column of every row in a loop and keeps its last committed value.
writer() { # column, file for the last value
  python3 - "$db" "$1" "$2" "$work/stop" <<'PY'
import os, sqlite3, sys
db, column, last, stop = sys.argv[1:]
conn = sqlite3.connect(db, timeout=30, isolation_level=None)
n = 0
while not os.path.exists(stop):
    n += 1
    conn.execute(f"UPDATE search SET {column} = ?", (n,))
    with open(last, "w") as f:
        f.write(str(n))
PY
}
writer VLcolor "$work/color" & w1=$!
writer VLempty "$work/empty" & w2=$!
pids+=($w1 $w2)
start_program
wait_for 120 '[ "$(count "VLlaststatus IS NOT NULL")" = 300 ]' ||
  fail "$(count "VLlaststatus IS NULL") rows without a status"
touch "$work/stop"
wait $w1 || fail "writer of VLcolor failed"
wait $w2 || fail "writer of VLempty failed"
stop_program
[ "$(count "VLlaststatus = 'F'")" = 300 ] || fail "statuses: $(q "SELECT VLlaststatus, count(*) FROM search GROUP BY 1")"
[ "$(count "VLcolor = $(cat "$work/color")")" = 300 ] || fail "a write of VLcolor was lost"
[ "$(count "VLempty = '$(cat "$work/empty")'")" = 300 ] || fail "a write of VLempty was lost"
[ "$(cat "$work/color")" -gt 10 ] && [ "$(cat "$work/empty")" -gt 10 ] || fail "the writers hardly ran"
! grep -qi "database is locked" "$log" "$work/err" || fail "a locked database was logged"
echo "load checks passed: $(cat "$work/color") and $(cat "$work/empty") writes beside the searches"

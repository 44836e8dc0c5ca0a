#!/usr/bin/env bash
# Starts the program as a user would, in a folder of its own, and checks the start-up from the
# outside: the database and the log it makes, the threads it starts, the reset of running rows,
# the first scheduler pass, a second instance, and a database it cannot use.
set -u
program=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/prog/Vantorel.log" ] && cat "$work/prog/Vantorel.log"; exit 1; }

mkdir -p "$work/prog" "$work/config"
cp "$program" "$work/prog/vantorel"
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=offscreen
db="$work/prog/db.mdb"
log="$work/prog/Vantorel.log"
q() { sqlite3 -cmd ".timeout 5000" "$db" "$1"; }
state_is() { [ "$(q "SELECT VLactive FROM search WHERE VLURL='$1'")" = "$2" ]; }

source "$(dirname "$0")/../support/wait.sh"
wait_for() { local seconds=$1; shift; wait_tenths $((seconds * 10)) "$@"; }

# First start: no database yet.
"$work/prog/vantorel" /background 2>"$work/err1" & pids+=($!)
first=$!
wait_for 10 test -s "$db" || fail "no db.mdb made"
wait_for 10 grep -q "Logging Events -- Startup" "$log" || fail "no log header"
# Every thread of Qt's shared pool is started at start-up and kept: painting waits on them, and
# later the system may make no more threads. Qt names them "Thread (pooled)", one for each core
# the process may run on.
pooled() { cat /proc/$first/task/*/comm 2>/dev/null | grep -cx "Thread (pooled)"; }
cores=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)
wait_for 10 test "$(pooled)" -eq "$cores" || fail "$(pooled) of $cores pool threads started"
[ "$(q "SELECT count(*) FROM pragma_table_info('search')")" = 29 ] || fail "table search has not 29 columns"
[ "$(head -c1 "$db" | od -c | head -1 | awk '{print $2}')" = S ] || fail "db.mdb is not an SQLite file"
sleep 1
kill -0 $first || fail "first instance did not keep running"
kill -9 $first; wait $first 2>/dev/null

# Rows for the second start: one left running, a due one, a paused and a stopped one.
q "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLlastrun) VALUES
   ('a', 'k', 3, 5, 'Days', datetime('now', 'localtime')),
   ('b', 'k', 1, 1, 'Minutes', NULL),
   ('c', 'k', 0, 1, 'Minutes', NULL),
   ('d', 'k', 2, 1, 'Minutes', NULL)"
"$work/prog/vantorel" /background 2>"$work/err2" & pids+=($!)
first=$!
wait_for 8 state_is a 1 || fail "running row not reset"
wait_for 14 state_is b 3 || fail "due row not started"
[ -n "$(q "SELECT VLlastrun FROM search WHERE VLURL='b'")" ] || fail "due row has no last run"
[ "$(q "SELECT VLactive || '/' || ifnull(VLlastrun, '') FROM search WHERE VLURL IN ('c','d') ORDER BY VLURL")" = "0/
2/" ] || fail "paused or stopped rows were touched"

# A second start writes its header and ends with 0 within a few seconds.
headers=$(grep -c "Logging Events -- Startup" "$log")
before=$(md5sum "$db" | cut -d' ' -f1)
timeout 10 "$work/prog/vantorel" /front 2>"$work/err3"; code=$?
[ $code = 0 ] || fail "second instance ended with $code"
[ "$(grep -c "Logging Events -- Startup" "$log")" = $((headers + 1)) ] || fail "second start wrote no header"
kill -0 $first || fail "first instance was disturbed"
kill -9 $first; wait $first 2>/dev/null

# A file that is not a database: the start-up message, exit, file unchanged.
rm -f "$db" "$db-wal" "$db-shm"
head -c 8192 /dev/urandom > "$db"
sum=$(md5sum "$db")
timeout 10 "$work/prog/vantorel" /background 2>"$work/err4"; code=$?
[ $code = 1 ] || fail "bad database: exit code $code"
grep -q "Errors where encountered during startup: " "$work/err4" || fail "no start-up message: $(cat "$work/err4")"
[ "$(md5sum "$db")" = "$sum" ] || fail "bad database file was changed"
echo "program start-up checks passed"

# Shared by the crash and load tests: a folder of their own with the program, a page server and
# helpers to look at the database. Sourced with $1 the program, $2 the page server.
set -u
program=$1
pageserver=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  # KEEP=1 keeps the folder for a look at the log and the database.
  if [ -n "${KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/prog/Vantorel.log" ] && tail -20 "$work/prog/Vantorel.log"; exit 1; }

mkdir -p "$work/prog" "$work/config" "$work/pages"
cp "$program" "$work/prog/vantorel"
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=offscreen
db="$work/prog/db.mdb"
log="$work/prog/Vantorel.log"
q() { sqlite3 -cmd ".timeout 10000" "$db" "$1"; }
count() { q "SELECT count(*) FROM search WHERE $1"; }

source "$(dirname "${BASH_SOURCE[0]}")/../support/wait.sh"
wait_for() { # seconds, condition (evaluated afresh each time)
  local seconds=$1; shift
  wait_tenths $((seconds * 10)) eval "$*"
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$pageserver" "$port" "$work/pages" & pids+=($!)
wait_for 10 '(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null' || fail "page server did not start"

start_program() { # shell commands run first in the program's own shell (a ulimit), if any
  (eval "${1:-}"; exec "$work/prog/vantorel" /background) 2>>"$work/err" & pids+=($!)
  running=$!
}
stop_program() {
  kill -9 "$running" 2>/dev/null
  wait "$running" 2>/dev/null
}

has_search_table() {
  [ "$(q "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'search'" 2>/dev/null)" = 1 ]
}

# The database as the program makes it, then n searches due at once (every day, unless told).
add_searches() { # n, address, timeout[, interval, unit]
  start_program
  # The shell's open would make an empty file first, so it waits for the program's own; and the
  # log's header comes before the table is made, so it waits for the table the rows need.
  wait_for 30 'test -s "$db"' || fail "no db.mdb made"
  wait_for 30 has_search_table || fail "no table search made in db.mdb"
  stop_program
  q "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
     INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout)
     SELECT '$2' || '?' || i, 'keyword', 1, ${4:-1}, '${5:-Days}', $3 FROM n"
}

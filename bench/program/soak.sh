#!/usr/bin/env bash
# The built program from the outside, in a folder of its own (offscreen, no display needed):
#
#   soak.sh <program> hanging   one search every second (time-out 3 s) toward an address whose
#                               connects hang: runs started and ended, threads and descriptors
#                               after a minute
#   soak.sh <program> burst     1000 searches due at once (time-out 5 s) toward that address,
#                               started under `ulimit -Sn 1024`: whether the program is still up
#                               after a minute, peak descriptors and threads, runs ended
#   soak.sh <program> memory    500 searches due at once on a local page: resident memory
#                               before, at the peak and once idle again
#   soak.sh <program> endless   100 searches due at once toward pages that never end, and one
#                               on an ordinary page beside them: the peak resident memory, and
#                               whether the ordinary page's keyword was found
#   soak.sh <program> tasks     300 searches due at once (time-out 5 s) toward that address,
#                               beside a search of a local page every second, the program run
#                               under a limit of 150 tasks (processes and threads) of its user
#                               (as root: a user of its own, since root's is not enforced):
#                               whether it is still up after a minute, the every-second search's
#                               runs, the workers refused for want of a thread; and 20 daily
#                               searches of a local page after them: how many were refused a
#                               thread at first, and how many ran within 90 s of the first pass
#   soak.sh <program> browser   one browser-mode search of a local page every second beside
#                               COUNT (0) searches due at once toward that address, under a
#                               limit of TASKS (30) tasks of its user, as `tasks` is: whether
#                               the program is still up 40 s after the first pass, the browser
#                               search's runs, last status and unreachable ends, the workers
#                               refused. EVERY: the hanging searches are due every EVERY seconds
#                               (once a day when not set)
#   soak.sh <program> engine    8 browser-mode searches (time-out 120 s) toward pages of 60 M
#                               characters, and one on an ordinary page beside them: the peak of
#                               the program's and the browser engine's processes summed
#                               (proportional set size), the program's own peak, whether the
#                               ordinary page's keyword was found, how the big pages' runs ended
#                               (stopped once the sum passes CAP MB, 12000)
#   soak.sh <program> storage   browser-mode searches (time-out 60 s) toward pages that store
#                               16 MB every 50 ms and are kept loading by a frame that never
#                               ends, each from an origin of its own: KINDS ("cache cache cache
#                               blob idb": CacheStorage, Blobs, IndexedDB), and one ordinary page
#                               beside them: the peak of the program and the engine summed
#                               (PSS), the program's own peak, the same figures 60 s after the
#                               last run ended (AFTER s), and whether the ordinary page's
#                               keyword was found (stopped once the sum passes CAP MB)
#
# Figures only; nothing is asserted. Extra environment: SOFT (the soft descriptor limit of the
# burst, 1024), HARD (also lower the hard limit to this), COUNT (searches of a burst), TASKS
# (the task limit, 150), GOOD (the daily searches of a local page in tasks, 20), CAP (the engine
# and storage modes' stop, 12000 MB), KINDS and AFTER (the storage mode's pages and wait).
set -u
[ $# -ge 2 ] || { echo "usage: soak.sh <program> hanging|burst|memory|endless|tasks|browser|engine|storage"; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
mode=${2:-}
# The crash tests' folder of the program's own, with its page server ($port) and helpers.
source "$here/../../tests/crash/common.sh" "$(realpath "$1")" "$here/../../tests/peers/pageserver.py"

# A listener on 127.0.0.1 with a queue of one place, filled at once and never accepted: every
# further connect hangs (its SYN is dropped) until the listener goes. Sets $hang_port.
hanging_listener() {
  python3 - "$work/hang.port" >/dev/null 2>&1 <<'PY' & pids+=($!)
import os, socket, sys, time
l = socket.socket()
l.bind(("127.0.0.1", 0))
l.listen(0)
filler = socket.create_connection(l.getsockname())
time.sleep(0.2)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(l.getsockname()[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
time.sleep(3600)
PY
  wait_for 10 'test -s "$work/hang.port"' || fail "no hanging listener"
  hang_port=$(cat "$work/hang.port")
}

# Starts the program under a limit of $1 tasks of its user; as root, as a user of its own, since
# root's limit is not enforced.
start_limited() {
  local as=
  if [ "$(id -u)" = 0 ]; then
    user=$((0x40000000 + $$))
    chown -R "$user:$user" "$work"
    as="setpriv --reuid=$user --regid=$user --clear-groups"
  fi
  start_program "exec $as prlimit --nproc=$1 -- \"\$work/prog/vantorel\" /background"
}

# Proportional set size in kB of a process, and of it with all its descendants (the engine's
# processes are the program's children and grandchildren).
pss() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
tree_pss() {
  local sum=0 p kids
  for p in $(ps -o pid= --ppid "$1" 2>/dev/null; echo "$1"); do
    [ "$p" = "$1" ] && { sum=$((sum + $(pss "$p"))); continue; }
    sum=$((sum + $(tree_pss "$p")))
  done
  echo "$sum"
}
status() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null; }
fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
runs_started() { grep -c ' running "' "$log"; }
runs_ended() { grep -c ' not reachable' "$log"; }

case $mode in
hanging)
  hanging_listener
  add_searches 1 "http://127.0.0.1:$hang_port/page.html" 3 1 Seconds
  : >"$log"
  start_program
  # The first pass comes 10 s after the start; a minute of passes from there.
  sleep 70
  echo "hanging: after a minute of passes: $(runs_started) runs started, $(runs_ended) ended;" \
       "$(status "$running" Threads) threads, $(fds "$running") descriptors"
  ;;
burst)
  count=${COUNT:-1000}
  limits="ulimit -Sn ${SOFT:-1024}"
  [ -n "${HARD:-}" ] && limits="ulimit -n $HARD"
  hanging_listener
  add_searches "$count" "http://127.0.0.1:$hang_port/page.html" 5
  : >"$log"
  start_program "$limits"
  started=$SECONDS
  sleep 1
  soft=$(awk '/Max open files/ { print $4 }' "/proc/$running/limits" 2>/dev/null)
  peak_fds=0 peak_threads=0 gone=
  for _ in $(seq 1 350); do # 70 s: the first pass at 10 s, a minute after it
    if ! kill -0 "$running" 2>/dev/null || [ "$(status "$running" State)" = Z ]; then gone=yes; break; fi
    f=$(fds "$running"); t=$(status "$running" Threads)
    [ "${f:-0}" -gt "$peak_fds" ] && peak_fds=$f
    [ "${t:-0}" -gt "$peak_threads" ] && peak_threads=$t
    sleep 0.2
  done
  echo "burst of $count ($limits): program $([ -n "$gone" ] && echo "ENDED $((SECONDS - started)) s after its start" || echo "still up")," \
       "soft limit in the program $soft," \
       "peak $peak_fds descriptors, peak $peak_threads threads; $(runs_started) runs started," \
       "$(runs_ended) ended as unreachable, $(grep -c "Error:5" "$log") with code 5"
  grep -m3 -i "error\|abort" "$work/err" | sed 's/^/  stderr: /'
  ;;
memory)
  count=${COUNT:-500}
  echo "<html><body>$(head -c 30000 /dev/zero | tr '\0' 'x') the keyword is here</body></html>" >"$work/pages/page.html"
  add_searches "$count" "http://127.0.0.1:$port/page.html" 60
  : >"$log"
  start_program
  sleep 8
  before=$(status "$running" VmRSS)
  peak=0
  wait_for 120 '
    r=$(status "$running" VmRSS); [ "${r:-0}" -gt "$peak" ] && peak=$r
    [ "$(q "SELECT count(*) FROM search WHERE VLlaststatus IS NOT NULL")" = "$count" ]' ||
    echo "not every run ended"
  for _ in $(seq 1 25); do r=$(status "$running" VmRSS); [ "$r" -gt "$peak" ] && peak=$r; sleep 0.2; done
  sleep 15
  after=$(status "$running" VmRSS)
  echo "memory: $count runs at once: resident $((before / 1024)) MB before, peak $((peak / 1024)) MB," \
       "$((after / 1024)) MB idle 20 s after the last outcome"
  ;;
endless)
  count=${COUNT:-100}
  echo "<html><body>An ordinary page: the keyword is here.</body></html>" >"$work/pages/page.html"
  add_searches "$count" "http://127.0.0.1:$port/endless" 60
  q "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout)
     VALUES ('http://127.0.0.1:$port/page.html', 'keyword', 1, 1, 'Days', 60)"
  : >"$log"
  start_program
  started=$SECONDS
  sleep 8 # the first pass comes 10 s after the start
  before=$(status "$running" VmRSS)
  wait_for 240 '[ "$(runs_ended)" -ge "$count" ] && [ "$(count "VLlaststatus IS NOT NULL")" -ge 1 ]' ||
    echo "not every run ended"
  found=$(count "VLlaststatus = 'F' AND VLURL LIKE '%/page.html'")
  echo "endless: $count runs at once toward pages that never end, one ordinary page beside them:" \
       "resident $((before / 1024)) MB before, peak $(($(status "$running" VmHWM) / 1024)) MB;" \
       "the ordinary page's keyword" \
       "$([ "$found" = 1 ] && echo found || echo NOT found); $(runs_ended) runs ended as unreachable" \
       "within $((SECONDS - started)) s, $(grep -c 'have reached their limit' "$log") of them over the" \
       "budget, $(grep -c 'The page is larger than' "$log") over the page limit"
  ;;
tasks)
  count=${COUNT:-300}
  hanging_listener
  add_searches "$count" "http://127.0.0.1:$hang_port/page.html" 5
  echo "<html><body>big sale today</body></html>" >"$work/pages/shop.html"
  q "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout)
     VALUES ('http://127.0.0.1:$port/shop.html', 'big sale', 1, 0, 'Seconds', 5)"
  every=$(q "SELECT max(VLid) FROM search")
  good=${GOOD:-20}
  q "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $good)
     INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout)
     SELECT 'http://127.0.0.1:$port/shop.html?' || i, 'big sale', 1, 1, 'Days', 5 FROM n"
  good_ran() { count "VLid > $every AND VLlaststatus = 'F'"; }
  : >"$log"
  start_limited "${TASKS:-150}"
  started=$SECONDS
  gone= all_good=
  for _ in $(seq 1 500); do # 100 s: the first pass at 10 s, 90 s after it
    if ! kill -0 "$running" 2>/dev/null || [ "$(status "$running" State)" = Z ]; then gone=yes; break; fi
    [ -z "$all_good" ] && [ "$(good_ran)" = "$good" ] && all_good=$((SECONDS - started))
    sleep 0.2
  done
  good_refused=0
  for id in $(q "SELECT VLid FROM search WHERE VLid > $every"); do
    grep -q "Could not start search # $id:" "$log" && good_refused=$((good_refused + 1))
  done
  echo "tasks: $count searches under a limit of ${TASKS:-150} tasks: program" \
       "$([ -n "$gone" ] && echo "ENDED $((SECONDS - started)) s after its start" || echo "still up");" \
       "the every-second search ran $(grep -c " $every running \"" "$log") times;" \
       "$(runs_started) runs started, $(grep -c "Could not start search" "$log") workers refused;" \
       "of $good daily searches of a local page after them, $good_refused were refused a thread" \
       "and $(good_ran) ran within 90 s of the first pass" \
       "$([ -n "$all_good" ] && echo "(all by $all_good s after the start)")"
  grep -m3 -i "error\|abort" "$work/err" | sed 's/^/  stderr: /'
  ;;
browser)
  count=${COUNT:-0}
  hanging_listener
  if [ "$count" -gt 0 ]; then
    add_searches "$count" "http://127.0.0.1:$hang_port/page.html" 5 "${EVERY:-1}" \
      "$([ -n "${EVERY:-}" ] && echo Seconds || echo Days)"
  else
    add_searches 1 "http://127.0.0.1:$hang_port/page.html" 5
    q "DELETE FROM search"
  fi
  echo "<html><body>big sale today</body></html>" >"$work/pages/shop.html"
  q "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout, VLasie)
     VALUES ('http://127.0.0.1:$port/shop.html', 'big sale', 1, 0, 'Seconds', 5, 1)"
  every=$(q "SELECT max(VLid) FROM search")
  : >"$log"
  start_limited "${TASKS:-30}"
  started=$SECONDS
  gone=
  for _ in $(seq 1 250); do # 50 s: the first pass at 10 s, 40 s after it
    if ! kill -0 "$running" 2>/dev/null || [ "$(status "$running" State)" = Z ]; then gone=yes; break; fi
    sleep 0.2
  done
  echo "browser: one browser search beside $count hanging ones under a limit of ${TASKS:-30} tasks:" \
       "program $([ -n "$gone" ] && echo "ENDED $((SECONDS - started)) s after its start" || echo "still up");" \
       "the browser search ran $(grep -c " $every running \"" "$log") times," \
       "last status $(q "SELECT ifnull(VLlaststatus, 'none') FROM search WHERE VLid = $every")," \
       "$(grep -c "shop.html not reachable" "$log") times not reachable," \
       "refused $(grep -c "Could not start search # $every:" "$log") times;" \
       "$(grep -c "Could not start search" "$log") workers refused in all"
  grep -m3 -i "error\|abort\|fail" "$work/err" | sed 's/^/  stderr: /'
  ;;
engine)
  count=${COUNT:-8}
  # 60 M characters of text, in lines of a paragraph each.
  python3 -c '
import sys
line = b"<p>" + b"text of a very large page " * 3 + b"</p>\n"
n = 60 * 1000 * 1000 // (len(line) - 8)
with open(sys.argv[1], "wb") as f:
    f.write(b"<html><head><title>Large</title></head><body>\n")
    for _ in range(n // 1000):
        f.write(line * 1000)
    f.write(b"</body></html>\n")' "$work/pages/large.html"
  echo "<html><body>An ordinary page: the keyword is here.</body></html>" >"$work/pages/page.html"
  add_searches "$count" "http://127.0.0.1:$port/large.html" 120
  q "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout)
     VALUES ('http://127.0.0.1:$port/page.html', 'keyword', 1, 1, 'Days', 120)"
  q "UPDATE search SET VLasie = 1"
  : >"$log"
  start_program
  started=$SECONDS
  peak=0 own=0
  # Until every run has ended (at most the time-out and a margin). Past CAP (MB, 12000) the
  # program is stopped, so that the machine keeps its memory for everything else on it.
  cap=$(( ${CAP:-12000} * 1024 )) capped=
  wait_for 200 '
    t=$(tree_pss "$running"); [ "${t:-0}" -gt "$peak" ] && peak=$t
    o=$(pss "$running"); [ "${o:-0}" -gt "$own" ] && own=$o
    { [ "$peak" -gt "$cap" ] && capped=yes; }
    [ -n "$capped" ] ||
      { [ "$(grep -c " not reachable" "$log")" -ge "$count" ] && [ "$(count "VLlaststatus IS NOT NULL")" -ge 1 ]; }' ||
    echo "not every run ended"
  [ -n "$capped" ] && echo "stopped: the program and the engine passed ${CAP:-12000} MB"
  found=$(count "VLlaststatus = 'F' AND VLURL LIKE '%/page.html'")
  echo "engine: $count browser runs at once toward pages of 60 M characters, one ordinary page" \
       "beside them: peak $((peak / 1024)) MB for the program and the engine summed (PSS)," \
       "the program's own peak $((own / 1024)) MB; the ordinary page's keyword" \
       "$([ "$found" = 1 ] && echo found || echo NOT found); $(grep -c ' not reachable' "$log")" \
       "runs ended as unreachable within $((SECONDS - started)) s, $(grep -c 'The browser engine' "$log")" \
       "of them over the engine's bound, $(grep -c 'page process ended' "$log") lost to a page process" \
       "that ended, $(grep -c 'The page is larger than' "$log") over the page limit"
  ;;
storage)
  kinds=(${KINDS:-cache cache cache blob idb})
  # Each storing page stores a new 16 MB (random, so nothing compresses it) every 50 ms, and a
  # frame whose response never ends keeps it loading until the run's time-out.
  cat >"$work/pages/store.html" <<'HTML'
<html><head><title>Stores</title></head><body><p>A page that keeps storing</p>
<iframe src="/hang"></iframe>
<script>
var kind = location.search.replace(/.*kind=([a-z]+).*/, '$1');
var chunk = new Uint8Array(16 << 20);
for (var i = 0; i < chunk.length; i += 65536)
  crypto.getRandomValues(chunk.subarray(i, i + 65536));
var kept = [], n = 0, db = null;
if (kind == 'idb') {
  var r = indexedDB.open('store', 1);
  r.onupgradeneeded = function () { r.result.createObjectStore('s'); };
  r.onsuccess = function () { db = r.result; };
}
setInterval(function () {
  n++;
  chunk[0] = n & 255; chunk[1] = (n >> 8) & 255;
  if (kind == 'cache')
    caches.open('c').then(function (c) { return c.put('/item' + n, new Response(chunk.slice())); })
      .catch(function () {});
  else if (kind == 'blob')
    kept.push(new Blob([chunk]));
  else if (kind == 'idb' && db)
    db.transaction('s', 'readwrite').objectStore('s').put(chunk, n);
}, 50);
</script></body></html>
HTML
  echo "<html><body>An ordinary page: the keyword is here.</body></html>" >"$work/pages/page.html"
  add_searches 1 "http://127.0.0.1:$port/page.html" 60
  q "DELETE FROM search"
  # One page server for each storing page: an origin of its own, with a quota of its own.
  for i in "${!kinds[@]}"; do
    p=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    python3 "$pageserver" "$p" "$work/pages" & pids+=($!)
    wait_for 10 '(exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null' || fail "page server did not start"
    q "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout)
       VALUES ('http://127.0.0.1:$p/store.html?kind=${kinds[$i]}', 'keyword', 1, 1, 'Days', 60)"
  done
  # The ordinary page comes slowly, so that it loads while the others store.
  q "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout)
     VALUES ('http://127.0.0.1:$port/slow/4000/page.html', 'keyword', 1, 1, 'Days', 60)"
  q "UPDATE search SET VLasie = 1"
  total=$(count "1")
  # A run ends with a status, or unreachable (also once over the engine's bound), or lost.
  storage_ended() {
    echo $(($(count "VLlaststatus IS NOT NULL") + $(grep -cE ' not reachable|page process ended\.' "$log")))
  }
  : >"$log"
  start_program
  started=$SECONDS
  peak=0 own=0
  cap=$(( ${CAP:-12000} * 1024 )) capped=
  wait_for 150 '
    t=$(tree_pss "$running"); [ "${t:-0}" -gt "$peak" ] && peak=$t
    o=$(pss "$running"); [ "${o:-0}" -gt "$own" ] && own=$o
    { [ "$peak" -gt "$cap" ] && capped=yes; }
    [ -n "$capped" ] || [ "$(storage_ended)" -ge "$total" ]' ||
    echo "not every run ended"
  [ -n "$capped" ] && echo "stopped: the program and the engine passed ${CAP:-12000} MB"
  ended=$((SECONDS - started))
  sleep "${AFTER:-60}"
  found=$(count "VLlaststatus = 'F' AND VLURL LIKE '%/page.html'")
  echo "storage: ${#kinds[@]} browser runs toward pages that store (${kinds[*]}), one ordinary" \
       "page beside them: peak $((peak / 1024)) MB for the program and the engine summed (PSS)," \
       "the program's own peak $((own / 1024)) MB; ${AFTER:-60} s after the last run ended" \
       "(at $ended s): $(($(tree_pss "$running") / 1024)) MB summed, the program's own" \
       "$(($(pss "$running") / 1024)) MB; the ordinary page's keyword" \
       "$([ "$found" = 1 ] && echo found || echo NOT found);" \
       "$(grep -c ' not reachable' "$log") runs ended as unreachable," \
       "$(grep -c 'The browser engine' "$log") of them over the engine's bound"
  ;;
*)
  echo "usage: soak.sh <program> hanging|burst|memory|endless|tasks|browser|engine|storage"; exit 2
  ;;
esac
stop_program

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
#   soak.sh <program> browser   BROWSERS (1) browser-mode searches of a local page every second
#                               and RAW (0) plain ones beside them, and COUNT (0) searches due
#                               at once toward that address, under a limit of TASKS (30) tasks
#                               of its user, as `tasks` is: whether the program is still up
#                               WATCH (40) s after the first pass; the browser searches' runs
#                               (in all and each), last statuses, unreachable ends, runs lost
#                               with a page process that ended, and refusals; the plain
#                               searches' runs; the workers refused in all; the engine's
#                               complaints of threads it could not make. EVERY: the hanging searches are due every EVERY seconds
#                               (once a day when not set). The case of a renderer started after
#                               the room was counted: BROWSERS=3 RAW=1 TASKS=60 WATCH=60
#   soak.sh <program> engine    8 browser-mode searches (time-out 120 s) toward pages of 60 M
#                               characters, and one on an ordinary page beside them: the peak of
#                               the program's and the browser engine's processes summed
#                               (proportional set size), the program's own peak, whether the
#                               ordinary page's keyword was found, how the big pages' runs ended
#                               (stopped once the sum passes CAP MB, 12000)
#   soak.sh <program> ordinary  COUNT (80) browser-mode searches (time-out 60 s) of an ordinary
#                               page of 300 kB due at once: how many found, ended at the engine's
#                               bound, and lost (ended otherwise)
#   soak.sh <program> grower    a browser-mode page that, once loaded, takes memory in a loop that
#                               never yields (up to 3.5 GB), beside 12 ordinary pages kept loading
#                               about 20 s by a small frame served slowly (time-out 60 s): which
#                               runs were ended at the engine's bound and when, and how many of
#                               the ordinary pages were found
#   soak.sh <program> console   a browser-mode page that writes 1 MB messages to its console 400
#                               times a second (time-out 60 s): bytes the program writes to its
#                               standard error in the 40 s after the first pass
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
# mode's and the storage mode's stop, 12000 MB), BROWSERS, RAW and WATCH (the browser mode's,
# above), KINDS and AFTER (the storage mode's pages and wait).
set -u
[ $# -ge 2 ] || { echo "usage: soak.sh <program> hanging|burst|memory|endless|tasks|browser|engine|ordinary|grower|console|storage"; exit 2; }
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
# Waits up to $1 s until the condition $2 holds, keeping the peak of the program and the engine
# summed ($peak, kB) and the program's own ($own). Past CAP MB (12000) it stops ($capped set), so
# that the machine keeps its memory for everything else on it.
peak_until() {
  peak=0 own=0 capped=
  local cap=$(( ${CAP:-12000} * 1024 ))
  wait_for "$1" '
    t=$(tree_pss "$running"); [ "${t:-0}" -gt "$peak" ] && peak=$t
    o=$(pss "$running"); [ "${o:-0}" -gt "$own" ] && own=$o
    { [ "$peak" -gt "$cap" ] && capped=yes; }
    [ -n "$capped" ] || '"$2"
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
  count=${COUNT:-0} browsers=${BROWSERS:-1} plain=${RAW:-0} watch=${WATCH:-40}
  hanging_listener
  if [ "$count" -gt 0 ]; then
    add_searches "$count" "http://127.0.0.1:$hang_port/page.html" 5 "${EVERY:-1}" \
      "$([ -n "${EVERY:-}" ] && echo Seconds || echo Days)"
  else
    add_searches 1 "http://127.0.0.1:$hang_port/page.html" 5
    q "DELETE FROM search"
  fi
  echo "<html><body>big sale today</body></html>" >"$work/pages/shop.html"
  before=$(q "SELECT ifnull(max(VLid), 0) FROM search")
  # Due at every pass: the browser-mode searches, then the plain ones.
  every_pass() { # n, browser mode (1 or 0), tag of the address
    q "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
       INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout, VLasie)
       SELECT 'http://127.0.0.1:$port/shop.html?$3' || i, 'big sale', 1, 0, 'Seconds', 5, $2 FROM n"
  }
  every_pass "$browsers" 1 b
  last_browser=$(q "SELECT max(VLid) FROM search")
  [ "$plain" -gt 0 ] && every_pass "$plain" 0 r
  browser_ids=$(q "SELECT VLid FROM search WHERE VLid > $before AND VLid <= $last_browser")
  plain_ids=$(q "SELECT VLid FROM search WHERE VLid > $last_browser")
  runs_of() { local n=0 id; for id in "$@"; do n=$((n + $(grep -c " $id running \"" "$log"))); done; echo "$n"; }
  each_ran() { local id; for id in "$@"; do grep -c " $id running \"" "$log"; done | paste -sd' '; }
  refusals_of() { local n=0 id; for id in "$@"; do n=$((n + $(grep -c "Could not start search # $id:" "$log"))); done; echo "$n"; }
  : >"$log"
  start_limited "${TASKS:-30}"
  started=$SECONDS
  gone=
  for _ in $(seq 1 $(((10 + watch) * 5))); do # the first pass at 10 s, $watch s after it
    if ! kill -0 "$running" 2>/dev/null || [ "$(status "$running" State)" = Z ]; then gone=yes; break; fi
    sleep 0.2
  done
  # shellcheck disable=SC2086 # the ids are numbers, one a word
  echo "browser: $browsers browser-mode and $plain plain searches every second beside $count" \
       "hanging ones under a limit of ${TASKS:-30} tasks, ${watch} s:" \
       "program $([ -n "$gone" ] && echo "ENDED $((SECONDS - started)) s after its start" || echo "still up");" \
       "the browser searches ran $(runs_of $browser_ids) times ($(each_ran $browser_ids) each)," \
       "last statuses $(q "SELECT group_concat(ifnull(VLlaststatus, 'none'), ' ') FROM search WHERE VLid > $before AND VLid <= $last_browser")," \
       "$(grep -c "shop.html?b[0-9]* not reachable" "$log")" \
       "times not reachable, $(grep -c "page process ended" "$log") lost with a page process that" \
       "ended, refused $(refusals_of $browser_ids) times;" \
       "$([ "$plain" -gt 0 ] && echo "the plain searches ran $(runs_of $plain_ids) times; ")$(grep -c "Could not start search" "$log") workers refused in all;" \
       "$(grep -c "pthread_create" "$work/err") complaints of a thread not made on stderr"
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
  # Until every run has ended (at most the time-out and a margin).
  peak_until 200 \
    '[ "$(grep -c " not reachable" "$log")" -ge "$count" ] && [ "$(count "VLlaststatus IS NOT NULL")" -ge 1 ]' ||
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
ordinary)
  count=${COUNT:-80}
  python3 -c '
import sys
para = b"<p>" + b"an ordinary line of an ordinary page with a few words " * 4 + b"</p>\n"
with open(sys.argv[1], "wb") as f:
    f.write(b"<html><head><title>Shop</title></head><body>\n<p>big sale today</p>\n")
    f.write(para * (300 * 1024 // len(para)))
    f.write(b"</body></html>\n")' "$work/pages/shop.html"
  add_searches "$count" "http://127.0.0.1:$port/shop.html" 60
  q "UPDATE search SET VLasie = 1, VLfind = 'big sale'"
  : >"$log"
  start_program
  started=$SECONDS
  wait_for 200 '[ "$(count "VLactive = 3")" = 0 ] && [ "$(runs_started)" -ge "$count" ]' ||
    echo "not every run ended: $(count "VLactive = 3") running, $(runs_started) started"
  found=$(count "VLlaststatus = 'F'")
  bound=$(grep -c "The browser engine's pages have reached their limit" "$log")
  # Lines ending a run at its time-out come 60 s or more after the first run started.
  late=$(grep -E ' running "| not reachable' "$log" | awk '
    { split($2, t, ":"); s = t[1] % 12 * 3600 + t[2] * 60 + t[3] + ($3 == "PM") * 43200 }
    / running "/ && first == "" { first = s }
    / not reachable/ && s - first >= 60 { n++ }
    END { print n + 0 }')
  echo "ordinary: $count browser runs at once of a page of 300 kB: $found found," \
       "$bound ended at the engine's bound, $((count - found - bound)) lost" \
       "($late at their time-out, $(grep -c 'page process ended' "$log") to a page process that" \
       "ended), within $((SECONDS - started)) s"
  ;;
grower)
  slow=${COUNT:-12}
  cat >"$work/pages/grow.html" <<'HTML'
<html><body><p>growing</p><script>
addEventListener('load', function () { setTimeout(function () {
  var kept = [];
  for (var i = 0; i < 224; i++) { var a = new Uint8Array(16 << 20); a.fill(1); kept.push(a); }
  for (;;) {}
}, 0); });
</script></body></html>
HTML
  echo "<html><body>frame</body></html>" >"$work/pages/frame.html"
  echo "<html><body><p>big sale today</p><iframe src='/slow/20000/frame.html'></iframe></body></html>" \
    >"$work/pages/shop.html"
  add_searches "$slow" "http://127.0.0.1:$port/shop.html" 60
  q "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLsearchtimeout)
     VALUES ('http://127.0.0.1:$port/grow.html', 'big sale', 1, 1, 'Days', 60)"
  q "UPDATE search SET VLasie = 1, VLfind = 'big sale'"
  : >"$log"
  start_program
  first= ended=
  wait_for 200 '
    [ -z "$first" ] && [ "$(runs_started)" -gt 0 ] && first=$SECONDS
    [ -z "$ended" ] && grep -q "have reached their limit" "$log" && ended=$SECONDS
    [ "$(count "VLactive = 3")" = 0 ] && [ "$(runs_started)" -gt "$slow" ]' ||
    echo "not every run ended"
  echo "grower: a page that grows after its load beside $slow slow ordinary pages:" \
       "$(grep -A1 "have reached their limit" "$log" | grep -c 'grow.html not reachable') run of the" \
       "growing page and $(grep -A1 "have reached their limit" "$log" | grep -c 'shop.html?[0-9]* not reachable')" \
       "of the ordinary pages ended at the engine's bound," \
       "$([ -n "$ended" ] && echo "the first $((ended - ${first:-0})) s after the first run started" || echo "none");" \
       "$(count "VLlaststatus = 'F'") of $slow ordinary pages found;" \
       "growing page's run: $(grep -c 'grow.html not reachable' "$log") ended unreachable," \
       "$(grep -c 'page process ended' "$log") runs lost to a page process that ended"
  ;;
console)
  cat >"$work/pages/flood.html" <<'HTML'
<html><body><p>flood</p><iframe src='/hang/frame'></iframe><script>
var big = 'x'.repeat(1 << 20);
setInterval(function () { for (var i = 0; i < 40; i++) console.error(big); }, 100);
</script></body></html>
HTML
  add_searches 1 "http://127.0.0.1:$port/flood.html" 60
  q "UPDATE search SET VLasie = 1"
  : >"$log"
  start_program
  wait_for 30 '[ "$(runs_started)" -gt 0 ]' || echo "the run did not start"
  before=$(stat -c %s "$work/err")
  sleep 40
  echo "console: a page writing 1 MB messages 400 times a second: the program wrote" \
       "$(( ($(stat -c %s "$work/err") - before) / 1024 )) kB to its standard error in 40 s"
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
  peak_until 150 '[ "$(storage_ended)" -ge "$total" ]' ||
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
  echo "usage: soak.sh <program> hanging|burst|memory|endless|tasks|browser|engine|ordinary|grower|console|storage"; exit 2
  ;;
esac
stop_program

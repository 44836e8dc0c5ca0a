#!/usr/bin/env bash
# kill -9 of the program while 300 searches wait on a page that never comes, three times: the
# database stays sound, no row is lost, and each restart sets the running rows back to 1.
source "$(dirname "$0")/common.sh"

# A server that takes every connection and never answers; a connection goes when its client does,
# so the searches of a killed program do not pile up for the next round.
silent=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$silent" <<'PY' & pids+=($!)
import selectors, socket, sys
sel = selectors.DefaultSelector()
server = socket.create_server(("127.0.0.1", int(sys.argv[1])), backlog=1024)
server.setblocking(False)
sel.register(server, selectors.EVENT_READ)
while True:
    for key, _ in sel.select():
        if key.fileobj is server:
            client, _ = server.accept()
            client.setblocking(False)
            sel.register(client, selectors.EVENT_READ)
            continue
        try:
            data = key.fileobj.recv(4096)
        except OSError:
            data = b""
        if not data:
            sel.unregister(key.fileobj)
            key.fileobj.close()
PY
wait_for 10 '(exec 3<>"/dev/tcp/127.0.0.1/$silent") 2>/dev/null' || fail "silent server did not start"
add_searches 300 "http://127.0.0.1:$silent/page" 600
for round in 1 2 3; do
  # Nothing is due while the restart runs, so the check sees its reset and not the next pass's
  # starts (on a loaded machine a pass can start a hundred searches before a check gets in).
  [ $round -gt 1 ] && q "UPDATE search SET VLlastrun = (SELECT max(VLlastrun) FROM search)"
  start_program
  if [ $round -gt 1 ]; then
    wait_for 10 '[ "$(grep -c "Logging Events -- Startup" "$log")" = $round ]' || fail "no restart"
    wait_for 10 '[ "$(count "VLactive = 1")" = 300 ]' ||
      fail "round $round: restart left $(count "VLactive = 3") rows running"
    q "UPDATE search SET VLlastrun = NULL" # all due again
  fi
  wait_for 90 '[ "$(count "VLactive = 3")" -ge 100 ]' ||
    fail "round $round: only $(count "VLactive = 3") rows started, $(count "VLactive = 1") waiting"
  stop_program
  [ "$(q "PRAGMA integrity_check")" = ok ] || fail "round $round: integrity_check: $(q "PRAGMA integrity_check")"
  [ "$(count "1")" = 300 ] || fail "round $round: $(count "1") rows left"
done
echo "crash recovery checks passed"

#!/usr/bin/env bash
# The program on a virtual display with Debian's trayer as the tray host: its icon docks in the
# tray, a right click offers the tray menu, Exit ends the program. Without a tray host the
# program runs all the same.
set -u
program=$1
for tool in xvfb-run trayer xdotool xwininfo; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prog" "$work/config"
cp "$program" "$work/prog/vantorel"

cat > "$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
work=$1
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
pids=()
cleanup() { for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "step: $*"; }
# Waits go by the clock, not by tries: on a slow machine each try itself takes a while.
source "$2"
# Each question to the display is bounded, so a display that stops answering fails the step
# that asked, with the program's output, instead of running into the test's time-out.
xq() { timeout -k 1 5 "$@"; }

step "no tray host"
"$work/prog/vantorel" /background >"$work/out1" 2>&1 & pids+=($!)
p=$!
wait_tenths 100 test -s "$work/prog/db.mdb" || fail "no start without a tray host"
sleep 1.5
kill -0 $p 2>/dev/null || fail "ended without a tray host: $(cat "$work/out1")"
kill $p; wait $p 2>/dev/null

step "tray host"
trayer --edge bottom --align right --widthtype request --height 28 --transparent false \
       --expand false >/dev/null 2>&1 & pids+=($!)
tray_pid=$!
tray_win() { xq xdotool search --name "^panel$" 2>/dev/null | head -1; }
has_tray() { [ -n "$(tray_win)" ]; }
wait_tenths 50 has_tray || fail "trayer did not start"
docked() { xq xwininfo -tree -id "$(tray_win)" 2>/dev/null | grep -qi vantorel; }
docked && fail "an icon before the program runs"

step "program with the tray host"
"$work/prog/vantorel" /background >"$work/out2" 2>&1 & pids+=($!)
p=$!
wait_tenths 100 docked || fail "the icon did not dock in the tray: $(cat "$work/out2")"

step "right click"
shown() { xq xdotool search --onlyvisible --pid $p 2>/dev/null | wc -l; }
before=$(shown) # the icon's own window
menu_shown() { [ "$(shown)" -gt "$before" ]; }
eval "$(xdotool getwindowgeometry --shell "$(tray_win)")"
xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT / 2)) click 3
wait_tenths 50 menu_shown || fail "no menu after a right click"
step "Exit, by its mnemonic, ends the program normally"
xdotool key e
ended() { ! kill -0 $p 2>/dev/null || [ "$(ps -o stat= -p $p)" = Z ]; }
wait_tenths 100 ended || fail "Exit did not end the program"
wait $p; code=$?
[ $code = 0 ] || fail "Exit ended with $code: $(cat "$work/out2")"
undocked() { ! docked; }
wait_tenths 50 undocked || fail "icon left in the tray"
echo "tray host checks passed"
INSIDE
chmod +x "$work/inside.sh"
# Bounded, so a stuck display fails with the last step it reached rather than hanging.
timeout -k 5 100 xvfb-run -a -s "-screen 0 1024x768x24" "$work/inside.sh" "$work" \
  "$(cd "$(dirname "$0")/../support" && pwd)/wait.sh"

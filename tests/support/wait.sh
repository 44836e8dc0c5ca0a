# Waits for the test scripts, sourced by them. Deadlines are kept on the system's uptime, which
# only moves forward: the wall clock, and bash's SECONDS with it, jumps when the clock is set or
# the machine is paused and resumed, and a wait kept on it then ends before its time.

uptime_tenths() {
  local up
  read -r up _ </proc/uptime
  up=${up/./}
  echo $((10#$up / 10))
}

wait_tenths() { # tenths of a second, command... (tried until it succeeds or the time is up)
  local deadline=$(($(uptime_tenths) + $1)); shift
  until "$@"; do [ "$(uptime_tenths)" -ge $deadline ] && return 1; sleep 0.1; done
}

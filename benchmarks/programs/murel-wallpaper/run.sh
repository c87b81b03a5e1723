#!/usr/bin/env bash
# What the live wallpaper costs, next to a bare WebKitGTK view playing the same page at the same
# size in the same run: CPU time of the whole process tree (the program and its WebKit
# processes) over a window of seconds while playing (target: within 1.1x of the bare view), the
# same while a window covers the display and while the session is locked (target: below 1% of
# one core), and resident memory of the tree with one display (Xvfb) and with two (Xorg's dummy
# driver). Each playing figure is measured twice, alternating, and the mean is printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
seconds="${MUREL_BENCH_SECONDS:-10}"
"$root/scripts/build" -DMUREL_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
program="$root/build/bin/murel-wallpaper"
bare="$root/build/benchmarks/bare-stage-view"
stage="$root/resources/stage"
work="$(mktemp -d /tmp/murel-bench-XXXXXX)"
# Every process this script started and has not yet ended: single processes, and process groups
# of launched commands (whose members are not all children of this script).
pids=()
groups=()
# Ends the given processes of this script, waits for them and forgets them.
stop() {
  local pid kept=()
  (($#)) || return 0
  kill "$@" 2>/dev/null || true
  wait "$@" 2>/dev/null || true
  for pid in "${pids[@]}"; do [[ " $* " == *" $pid "* ]] || kept+=("$pid"); done
  pids=("${kept[@]}")
}
# The same for a process group started with setsid, by its leader.
stop_group() {
  local leader="$1" kept=() group
  kill -KILL -- "-$leader" 2>/dev/null || true
  wait "$leader" 2>/dev/null || true
  for group in "${groups[@]}"; do [[ "$group" == "$leader" ]] || kept+=("$group"); done
  groups=("${kept[@]}")
}
cleanup() {
  local group
  for group in "${groups[@]}"; do stop_group "$group"; done
  stop "${pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT

# Clock ticks (utime + stime) of a process and every descendant.
tree() {
  local pid="$1" child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}
ticks() {
  local total=0 pid fields
  for pid in $(tree "$1"); do
    fields=($(sed 's/^.*) //' /proc/"$pid"/stat 2>/dev/null)) || continue
    [[ ${#fields[@]} -gt 13 ]] && total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}
resident() {
  local total=0 pid kib
  for pid in $(tree "$1"); do
    kib="$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' /proc/"$pid"/status 2>/dev/null)"
    total=$((total + ${kib:-0}))
  done
  echo $((total / 1024))
}
# Percent of one core the tree of $1 used over the window.
cpu() {
  local before after hz
  hz="$(getconf CLK_TCK)"
  before="$(ticks "$1")"
  sleep "$seconds"
  after="$(ticks "$1")"
  echo "scale=2; 100 * ($after - $before) / $hz / $seconds" | bc
}

# A home of its own with the wallpaper enabled.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
mkdir -p "$XDG_CONFIG_HOME/murel" && mkdir -m 700 "$XDG_RUNTIME_DIR"
team="$(sed -n 's/^MUREL_TEAM_PREFIX:STRING=//p' "$root/build/CMakeCache.txt")"
bundle="$(sed -n 's/^MUREL_APP_BUNDLE_ID:STRING=//p' "$root/build/CMakeCache.txt")"
/usr/bin/python3 - "$XDG_CONFIG_HOME/murel/$team.$bundle.json" <<'PY'
import base64, json, sys
settings = {"isEnabled": True, "shaderID": "sculpt-forms", "pauseWhenCovered": True, "cursorEffects": False}
json.dump({"wallpaper.v1": {"data": base64.b64encode(json.dumps(settings).encode()).decode()}}, open(sys.argv[1], "w"))
PY

start_display() {  # $1: "xvfb" or "xorg"
  if [[ "$1" == xvfb ]]; then
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  else
    Xorg -displayfd 3 -config "$root/tests/e2e/xorg-dummy.conf" -noreset -nolisten tcp -logfile "$work/xorg.log" 3>"$work/display" >/dev/null 2>&1 &
  fi
  server=$!
  pids+=("$server")
  for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  : >"$work/display"
  if [[ "$1" == xorg ]]; then
    xrandr --addmode DUMMY1 1920x1080
    xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --output DUMMY1 --mode 1920x1080 --pos 1920x0
    xrandr --query >/dev/null
  fi
  openbox >/dev/null 2>&1 &
  window_manager=$!
  pids+=("$window_manager")
  sleep 1
}
stop_display() { stop "$window_manager" "$server"; }
launch() {  # the command, in a process group of its own; sets $launched
  setsid "$@" >"$work/launched.log" 2>&1 &
  launched=$!
  groups+=("$launched")
  sleep 6  # start-up and the first frames stay out of the window
}
finish() { stop_group "$launched"; }  # the launched process and everything it started

start_display xvfb
declare -a ours bares
for round in 1 2; do
  # Each under a session bus of its own, which it would otherwise start itself and leave behind.
  launch dbus-run-session -- "$bare" "$stage"; bares+=("$(cpu "$launched")"); finish
  launch dbus-run-session -- "$program"; ours+=("$(cpu "$launched")"); single="$(resident "$launched")"
  # A window over the whole display pauses it; the pause is measured once it has settled.
  setsid dbus-run-session -- "$bare" --blank >/dev/null 2>&1 &
  blank=$!
  groups+=("$blank")
  sleep 3
  covered="$(cpu "$launched")"
  stop_group "$blank"
  finish
done
# Paused by the session lock: a stand-in logind on a bus of our own locks the session.
locked="n/a"
if /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
  dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>/dev/null &
  bus=$!
  pids+=("$bus")
  for _ in $(seq 100); do [[ -s "$work/bus" ]] && break; sleep 0.05; done
  system_bus="$(head -n1 "$work/bus")"
  DBUS_SYSTEM_BUS_ADDRESS="$system_bus" /usr/bin/python3 -m dbusmock --system --template logind >/dev/null 2>&1 &
  logind=$!
  pids+=("$logind")
  login() {  # object path, interface.method, arguments
    gdbus call --address "$system_bus" --dest org.freedesktop.login1 --object-path "$1" --method "$2" "${@:3}" >/dev/null
  }
  for _ in $(seq 100); do login /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddSession c1 seat0 1000 someone true 2>/dev/null && break; sleep 0.1; done
  # The pause is told at level info.
  DBUS_SYSTEM_BUS_ADDRESS="$system_bus" XDG_SESSION_ID=c1 launch dbus-run-session -- "$program" --log-level info
  login /org/freedesktop/login1/session/c1 org.freedesktop.login1.Session.SetLockedHint true
  sleep 3
  locked="$(cpu "$launched")"
  grep -q " paused locked" "$work/launched.log" || locked="$locked (the lock paused nothing)"
  finish
  stop "$logind" "$bus"
fi
stop_display

start_display xorg
launch dbus-run-session -- "$program"; double="$(resident "$launched")"; finish
stop_display

mean() { echo "scale=2; ($1 + $2) / 2" | bc; }
playing="$(mean "${ours[0]}" "${ours[1]}")"
baseline="$(mean "${bares[0]}" "${bares[1]}")"
printf "%-52s %10s\n" "figure (${seconds}s windows, 1920x1080)" "value"
printf "%-52s %10s\n" "bare WebKitGTK view playing, % of one core" "$baseline"
printf "%-52s %10s\n" "murel-wallpaper playing, % of one core" "$playing"
printf "%-52s %10s\n" "ratio wallpaper / bare view (target <= 1.1)" "$(echo "scale=2; $playing / $baseline" | bc)"
printf "%-52s %10s\n" "murel-wallpaper covered (paused), % of one core" "$covered"
printf "%-52s %10s\n" "murel-wallpaper locked (paused), % of one core" "$locked"
printf "%-52s %10s\n" "resident memory, one display (MiB)" "$single"
printf "%-52s %10s\n" "resident memory, two displays (MiB)" "$double"

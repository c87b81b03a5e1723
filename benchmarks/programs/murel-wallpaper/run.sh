#!/usr/bin/env bash
# What the live wallpaper costs, next to a bare WebKitGTK view playing the same page at the same
# size in the same run:
# - CPU time of the whole process tree (the program and its WebKit processes) over a window of
#   seconds while playing (target: within 1.1x of the bare view), and resident memory of the tree
#   with one display (Xvfb), beside the bare view's; each measured in two alternating rounds, both
#   rounds printed with their mean;
# - the same CPU time while a window covers the display and while the session is locked (target:
#   below 0.5% of one core for the whole tree), split by process, beside the bare view told to
#   stand still; each measured on the machine as it is ("quiet") and again while busy loops, one
#   per processor and bounded in time, keep every processor busy ("loaded"); the load average
#   is printed with each figure, since the machine may be shared;
# - resident memory with two displays (Xorg's dummy driver).
# Build: the programs are built with MUREL_BENCH_JOBS parallel jobs (4 unless set), not one per
# processor; MUREL_BENCH_BUILD=skip runs what build/ already holds.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
seconds="${MUREL_BENCH_SECONDS:-10}"
# A paused tree uses a few clock ticks a minute: its windows are longer, for a finer figure.
paused_seconds="${MUREL_BENCH_PAUSED_SECONDS:-30}"
jobs="${MUREL_BENCH_JOBS:-4}"
if [[ "${MUREL_BENCH_BUILD:-}" != skip ]]; then
  echo "building murel-wallpaper and bare-stage-view with $jobs parallel jobs (MUREL_BENCH_JOBS)" >&2
  "$root/scripts/setup"
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$root/build" -G Ninja "${launcher[@]}" -DMUREL_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --parallel "$jobs" --target murel-wallpaper bare-stage-view >/dev/null
fi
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
  unload
  for group in "${groups[@]}"; do stop_group "$group"; done
  stop "${pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT

# Busy loops, one per processor, each ending by itself after the longest window it may span.
loaders=()
load() {
  local _
  for _ in $(seq "$(nproc)"); do
    timeout "$((paused_seconds + 30))" sh -c 'while :; do :; done' &
    loaders+=("$!")
  done
  sleep 3  # the load average and the wallpaper's busy flag are not what is measured
}
unload() {
  ((${#loaders[@]})) || return 0
  kill "${loaders[@]}" 2>/dev/null || true
  wait "${loaders[@]}" 2>/dev/null || true
  loaders=()
}
loadavg() { cut -d' ' -f1 /proc/loadavg; }

tree() {
  local pid="$1" child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}
# One line per process of the tree of $1: pid, name, clock ticks (utime + stime, which count the
# process's ended threads too).
ticks() {
  local pid fields
  for pid in $(tree "$1"); do
    fields=($(sed 's/^.*) //' /proc/"$pid"/stat 2>/dev/null)) || continue
    [[ ${#fields[@]} -gt 13 ]] && echo "$pid $(tr ' ' '_' </proc/"$pid"/comm) $((fields[11] + fields[12]))"
  done
}
resident() {
  local total=0 pid kib
  for pid in $(tree "$1"); do
    kib="$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' /proc/"$pid"/status 2>/dev/null)"
    total=$((total + ${kib:-0}))
  done
  echo $((total / 1024))
}
# Percent of one core the tree of $1 used over a window of $2 seconds (the playing window unless
# given): the total, then name=percent for each process that used any (processes of one name
# added up), then the load average at the end.
cpu() {
  local hz window="${2:-$seconds}"
  hz="$(getconf CLK_TCK)"
  ticks "$1" >"$work/before"
  sleep "$window"
  ticks "$1" >"$work/after"
  # A process that started or ended within the window is left out: its share is not known.
  join <(sort "$work/before") <(sort "$work/after") | awk -v hz="$hz" -v s="$window" -v load="$(loadavg)" '
    { used[$2] += $5 - $3; total += $5 - $3 }
    END {
      line = sprintf("%.2f", 100 * total / hz / s)
      for (name in used) if (used[name] > 0) line = line sprintf(" %s=%.2f", name, 100 * used[name] / hz / s)
      print line " load=" load
    }'
}
total() { cut -d' ' -f1 <<<"$1"; }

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
# The paused tree of $launched measured quiet, then loaded; sets $quiet and $loaded.
paused_quiet_and_loaded() {
  quiet="$(cpu "$launched" "$paused_seconds")"
  load
  loaded="$(cpu "$launched" "$paused_seconds")"
  unload
}

start_display xvfb
declare -a ours bares ours_memory bares_memory covered
for round in 1 2; do
  # Each under a session bus of its own, which it would otherwise start itself and leave behind.
  launch dbus-run-session -- "$bare" "$stage"; bares+=("$(total "$(cpu "$launched")")"); bares_memory+=("$(resident "$launched")"); finish
  launch dbus-run-session -- "$program"; ours+=("$(total "$(cpu "$launched")")"); ours_memory+=("$(resident "$launched")")
  # A window over the whole display pauses it; the pause is measured once it has settled.
  setsid dbus-run-session -- "$bare" --blank >/dev/null 2>&1 &
  blank=$!
  groups+=("$blank")
  sleep 3
  if ((round == 1)); then
    paused_quiet_and_loaded
    covered_quiet="$quiet" covered_loaded="$loaded"
  fi
  covered+=("$(total "$(cpu "$launched")")")
  stop_group "$blank"
  finish
done
# The baseline of a pause: the bare view with the page standing still.
launch dbus-run-session -- "$bare" --paused "$stage"; sleep 3
paused_quiet_and_loaded
bare_quiet="$quiet" bare_loaded="$loaded"
finish
# Paused by the session lock: a stand-in logind on a bus of our own locks the session.
locked_quiet="n/a" locked_loaded="n/a"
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
  paused_quiet_and_loaded
  locked_quiet="$quiet" locked_loaded="$loaded"
  if ! grep -q " paused locked" "$work/launched.log"; then
    locked_quiet="$locked_quiet (the lock paused nothing)" locked_loaded="$locked_loaded (the lock paused nothing)"
  fi
  finish
  stop "$logind" "$bus"
fi
stop_display

start_display xorg
launch dbus-run-session -- "$program"; double="$(resident "$launched")"; finish
stop_display

mean() { echo "scale=2; ($1 + $2) / 2" | bc; }
both() { echo "$1, $2 (mean $(mean "$1" "$2"))"; }
playing="$(mean "${ours[0]}" "${ours[1]}")"
baseline="$(mean "${bares[0]}" "${bares[1]}")"
row() { printf "%-50s %s\n" "$1" "$2"; }
row "figure (${seconds}s windows, 1920x1080)" "value"
row "bare WebKitGTK view playing, % of one core" "$(both "${bares[0]}" "${bares[1]}")"
row "murel-wallpaper playing, % of one core" "$(both "${ours[0]}" "${ours[1]}")"
row "ratio wallpaper / bare view (target <= 1.1)" "$(echo "scale=2; $playing / $baseline" | bc)"
row "murel-wallpaper covered (paused), % of one core" "$(both "${covered[0]}" "${covered[1]}")"
row "paused (${paused_seconds}s windows), % of one core (target < 0.5)" "total, then by process; load average"
row "  bare view standing still, quiet" "$bare_quiet"
row "  murel-wallpaper covered, quiet" "$covered_quiet"
row "  murel-wallpaper locked, quiet" "$locked_quiet"
row "  bare view standing still, loaded" "$bare_loaded"
row "  murel-wallpaper covered, loaded" "$covered_loaded"
row "  murel-wallpaper locked, loaded" "$locked_loaded"
row "resident memory, bare view playing (MiB)" "$(both "${bares_memory[0]}" "${bares_memory[1]}")"
row "resident memory, one display (MiB)" "$(both "${ours_memory[0]}" "${ours_memory[1]}")"
row "resident memory, two displays (MiB)" "$double"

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
# - the same paused figures, quiet, with extra small windows open on the display (0, 25 and 100
#   unless MUREL_BENCH_WINDOWS lists other counts; the figures above are the first count's), each
#   beside the bare view standing still with the same windows: the paused tree's cost above the
#   bare view's (goal: at most 0.1% of one core), the wallpaper process's own cost (goal: the
#   same whatever the count), and the X requests each process of the paused tree sends in the
#   window (counted by the X server);
# - resident memory with two displays (Xorg's dummy driver).
# The wallpaper pauses itself while the processors are busy; in the playing rounds it reads tick
# counters that stand still (MUREL_HOST_STAT), so that a busy machine does not pause it. Every
# round of the wallpaper logs its pauses, and a round in which it was not in the state the round
# measures (playing, covered or locked) says so ("invalid: ..." and the states it was in) instead
# of a figure that compares unlike things.
# Build: the programs are built with MUREL_BENCH_JOBS parallel jobs (4 unless set), not one per
# processor; MUREL_BENCH_BUILD=skip runs what build/ already holds.
# Windows (seconds): MUREL_BENCH_SECONDS (playing, 10) and MUREL_BENCH_PAUSED_SECONDS (paused,
# 30); with the defaults the whole run takes about ten minutes.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
seconds="${MUREL_BENCH_SECONDS:-10}"
# A paused tree uses a few clock ticks a minute: its windows are longer, for a finer figure.
paused_seconds="${MUREL_BENCH_PAUSED_SECONDS:-30}"
window_counts=(${MUREL_BENCH_WINDOWS-0 25 100})
jobs="${MUREL_BENCH_JOBS:-4}"
helpers=(bare-stage-view many-windows x-request-count)
if [[ "${MUREL_BENCH_BUILD:-}" != skip ]]; then
  echo "building murel-wallpaper and ${helpers[*]} with $jobs parallel jobs (MUREL_BENCH_JOBS)" >&2
  "$root/scripts/setup"
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$root/build" -G Ninja "${launcher[@]}" -DMUREL_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --parallel "$jobs" --target murel-wallpaper "${helpers[@]}" >/dev/null
fi
program="$root/build/bin/murel-wallpaper"
bare="$root/build/benchmarks/bare-stage-view"
many_windows="$root/build/benchmarks/many-windows"
x_request_count="$root/build/benchmarks/x-request-count"
stage="$root/resources/stage"
work="$(mktemp -d /tmp/murel-bench-XXXXXX)"
# Every process this script started and has not yet ended: single processes, and process groups
# of launched commands (whose members are not all children of this script).
pids=()
groups=()
forget() {  # the given processes, which have ended
  local pid kept=()
  for pid in "${pids[@]}"; do [[ " $* " == *" $pid "* ]] || kept+=("$pid"); done
  pids=("${kept[@]}")
}
# Ends the given processes of this script, waits for them and forgets them.
stop() {
  (($#)) || return 0
  kill "$@" 2>/dev/null || true
  wait "$@" 2>/dev/null || true
  forget "$@"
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
# The pause states the wallpaper of $launched was in over a window that began when its log had $1
# lines: the state of each display then, and every state logged since ("running", "paused
# hidden", ...), once each and in order, joined by ", then ".
states_since() {
  awk -v mark="$1" '
    function note(state) { if (!(state in seen)) { seen[state] = 1; line = line (line == "" ? "" : ", then ") state } }
    match($0, /info: display [0-9]+ (running|paused [A-Za-z]+)/) {
      split(substr($0, RSTART, RLENGTH), word, " ")
      state = word[4] (word[5] == "" ? "" : " " word[5])
      if (NR <= mark) last[word[3]] = state; else later[++count] = state
    }
    END { for (display in last) note(last[display]); for (i = 1; i <= count; i++) note(later[i]); print line }' "$work/launched.log"
}
# cpu for the wallpaper of $launched over a window of $2 seconds, in which it must stay in the
# state $1 ("running", "paused hidden", ...): when it was in any other, the figure ends with
# "invalid:" and the states it was in (it was paused as busy while playing, say).
ours_cpu() {
  local mark figure states
  mark="$(wc -l <"$work/launched.log")"
  figure="$(cpu "$launched" "$2")"
  states="$(states_since "$mark")"
  if [[ "$states" == "$1" ]]; then
    echo "$figure"
  else
    echo "$figure invalid: ${states:-no state logged}; not $1 throughout"
  fi
}
# The "invalid: ..." end of a figure, or nothing.
invalid() { [[ "$1" != *" invalid: "* ]] || echo "invalid: ${1#* invalid: }"; }
# The X requests of the tree of $launched over the next $1 seconds, counted by the X server in the
# background; x_requests_counted gives them once that window is over.
count_x_requests() {
  local pid
  for pid in $(tree "$launched"); do echo "$pid $(tr ' ' '_' </proc/"$pid"/comm 2>/dev/null)"; done >"$work/names"
  { "$x_request_count" "$1" $(cut -d' ' -f1 "$work/names") || echo failed; } >"$work/requests" 2>/dev/null &
  counting=$!
  pids+=("$counting")
}
# name=requests for each process with an X connection (processes of one name added up), or n/a
# when the server could not count them.
x_requests_counted() {
  wait "$counting" 2>/dev/null || true
  forget "$counting"
  if grep -q failed "$work/requests"; then echo "n/a"; return; fi
  join <(sort "$work/names") <(sort "$work/requests") |
    awk '{ sum[$2] += $3 } END { for (name in sum) line = line (line == "" ? "" : " ") name "=" sum[name]; print (line == "" ? "none" : line) }'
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
# A window over the whole display, which pauses the wallpaper; uncover ends it.
cover() {
  setsid dbus-run-session -- "$bare" --blank >/dev/null 2>&1 &
  blank=$!
  groups+=("$blank")
  sleep 3  # the pause is measured once it has settled
}
uncover() { stop_group "$blank"; }
# $1 small windows that stay open on the display (none for 0), each mapped before it returns.
windows=""
open_windows() {
  windows=""
  (($1)) || return 0
  "$many_windows" "$1" >"$work/windows" 2>/dev/null &
  windows=$!
  pids+=("$windows")
  for _ in $(seq 400); do grep -q mapped "$work/windows" && break; sleep 0.05; done
  sleep 1
}
close_windows() { [[ -z "$windows" ]] || stop "$windows"; }

# Tick counters that stand still: a wallpaper that reads them never sees the machine busy.
still_stat="$work/host-stat"
echo "cpu  1000 0 1000 100000 0 0 0 0 0 0" >"$still_stat"

start_display xvfb
declare -a ours bares ours_memory bares_memory covered
for round in 1 2; do
  # Each under a session bus of its own, which it would otherwise start itself and leave behind.
  launch dbus-run-session -- "$bare" "$stage"; bares+=("$(cpu "$launched")"); bares_memory+=("$(resident "$launched")"); finish
  # The pause is told at level info.
  MUREL_HOST_STAT="$still_stat" launch dbus-run-session -- "$program" --log-level info
  ours+=("$(ours_cpu running "$seconds")"); ours_memory+=("$(resident "$launched")")
  cover
  covered+=("$(ours_cpu "paused hidden" "$seconds")")
  uncover
  finish
done

# Paused by the session lock: a stand-in logind on a bus of our own locks the session.
locking=no
if /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
  locking=yes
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
  locked_hint() { login /org/freedesktop/login1/session/c1 org.freedesktop.login1.Session.SetLockedHint "$1"; }
fi

# The paused tree of $launched over a paused window, quiet, then loaded when $2 is "loaded"; a
# wallpaper's checked against the state $1 and its X requests counted in the quiet window (the
# bare view's, $1 empty, are neither). Sets $quiet, $loaded and $requests.
paused() {
  if [[ -z "$1" ]]; then
    quiet="$(cpu "$launched" "$paused_seconds")"
  else
    count_x_requests "$paused_seconds"
    quiet="$(ours_cpu "$1" "$paused_seconds")"
    requests="$(x_requests_counted)"
  fi
  [[ "$2" == loaded ]] || return 0
  load
  if [[ -z "$1" ]]; then loaded="$(cpu "$launched" "$paused_seconds")"; else loaded="$(ours_cpu "$1" "$paused_seconds")"; fi
  unload
}
# By the count of extra windows: the bare view standing still, the wallpaper covered and locked.
declare -A bare_still covered_still locked_still covered_requests locked_requests
bare_loaded="n/a" covered_loaded="n/a" locked_loaded="n/a"
for count in "${window_counts[@]}"; do
  # The first count is measured under load too.
  [[ "$count" == "${window_counts[0]}" ]] && loads=loaded || loads=quiet
  open_windows "$count"
  # The baseline of a pause: the bare view with the page standing still.
  launch dbus-run-session -- "$bare" --paused "$stage"; sleep 3
  paused "" "$loads"; bare_still[$count]="$quiet"
  [[ "$loads" == quiet ]] || bare_loaded="$loaded"
  finish
  launch dbus-run-session -- "$program" --log-level info
  cover
  paused "paused hidden" "$loads"; covered_still[$count]="$quiet" covered_requests[$count]="$requests"
  [[ "$loads" == quiet ]] || covered_loaded="$loaded"
  uncover
  finish
  locked_still[$count]="n/a" locked_requests[$count]="n/a"
  if [[ "$locking" == yes ]]; then
    locked_hint false
    DBUS_SYSTEM_BUS_ADDRESS="$system_bus" XDG_SESSION_ID=c1 launch dbus-run-session -- "$program" --log-level info
    locked_hint true
    sleep 3
    paused "paused locked" "$loads"; locked_still[$count]="$quiet" locked_requests[$count]="$requests"
    [[ "$loads" == quiet ]] || locked_loaded="$loaded"
    finish
  fi
  close_windows
done
[[ "$locking" == no ]] || stop "$logind" "$bus"
stop_display

start_display xorg
launch dbus-run-session -- "$program"; double="$(resident "$launched")"; finish
stop_display

mean() { echo "scale=2; ($1 + $2) / 2" | bc; }
# Two rounds and their mean; a round that is invalid says so and leaves the mean out.
both() {
  local note1 note2
  note1="$(invalid "$1")" note2="$(invalid "$2")"
  if [[ -z "$note1$note2" ]]; then
    echo "$(total "$1"), $(total "$2") (mean $(mean "$(total "$1")" "$(total "$2")"))"
  else
    echo "$(total "$1")${note1:+ ($note1)}, $(total "$2")${note2:+ ($note2)} (no mean)"
  fi
}
row() { printf "%-50s %s\n" "$1" "$2"; }
# The paused tree's cost above the bare view's standing still, in % of one core.
above() {
  [[ "$1" != n/a && -z "$(invalid "$1")" ]] || { echo "n/a"; return; }
  printf "%+.2f" "$(echo "$(total "$1") - $(total "$2")" | bc)"
}
# The wallpaper process's own share of a paused figure.
own() {
  [[ "$1" != n/a && -z "$(invalid "$1")" ]] || { echo "n/a"; return; }
  sed -n 's/.* murel-wallpaper=\([0-9.]*\).*/\1/p' <<<"$1" | grep . || echo "0.00"
}
first="${window_counts[0]:-0}"
extra() { ((${1})) && echo ", $1 extra windows" || true; }
row "figure (${seconds}s windows, 1920x1080)" "value"
row "bare WebKitGTK view playing, % of one core" "$(both "${bares[0]}" "${bares[1]}")"
row "murel-wallpaper playing, % of one core" "$(both "${ours[0]}" "${ours[1]}")"
if [[ -z "$(invalid "${ours[0]}")$(invalid "${ours[1]}")" ]]; then
  ratio="$(echo "scale=2; $(mean "$(total "${ours[0]}")" "$(total "${ours[1]}")") / $(mean "$(total "${bares[0]}")" "$(total "${bares[1]}")")" | bc)"
else
  ratio="n/a: a round of the wallpaper was not playing throughout"
fi
row "ratio wallpaper / bare view (target <= 1.1)" "${ratio/#./0.}"
row "murel-wallpaper covered (paused), % of one core" "$(both "${covered[0]}" "${covered[1]}")"
if ((${#window_counts[@]})); then
  row "paused (${paused_seconds}s windows), % of one core (target < 0.5)" "total, then by process; load average"
  row "  bare view standing still, quiet$(extra "$first")" "${bare_still[$first]}"
  row "  murel-wallpaper covered, quiet$(extra "$first")" "${covered_still[$first]}"
  row "  murel-wallpaper locked, quiet$(extra "$first")" "${locked_still[$first]}"
  row "  bare view standing still, loaded$(extra "$first")" "$bare_loaded"
  row "  murel-wallpaper covered, loaded$(extra "$first")" "$covered_loaded"
  row "  murel-wallpaper locked, loaded$(extra "$first")" "$locked_loaded"
  for count in "${window_counts[@]:1}"; do
    row "  bare view standing still, $count extra windows" "${bare_still[$count]}"
    row "  murel-wallpaper covered, $count extra windows" "${covered_still[$count]}"
    row "  murel-wallpaper locked, $count extra windows" "${locked_still[$count]}"
  done
  row "paused tree above the bare view (goal <= 0.1)" "covered, locked; % of one core, quiet"
  for count in "${window_counts[@]}"; do
    row "  $count extra windows" "$(above "${covered_still[$count]}" "${bare_still[$count]}"), $(above "${locked_still[$count]}" "${bare_still[$count]}")"
  done
  row "murel-wallpaper process alone (goal: no growth)" "covered, locked; % of one core, quiet"
  for count in "${window_counts[@]}"; do
    row "  $count extra windows" "$(own "${covered_still[$count]}"), $(own "${locked_still[$count]}")"
  done
  row "X requests of the paused tree in ${paused_seconds}s" "covered; locked; by process, quiet"
  for count in "${window_counts[@]}"; do
    row "  $count extra windows" "${covered_requests[$count]}; ${locked_requests[$count]}"
  done
fi
row "resident memory, bare view playing (MiB)" "$(both "${bares_memory[0]}" "${bares_memory[1]}")"
row "resident memory, one display (MiB)" "$(both "${ours_memory[0]}" "${ours_memory[1]}")"
row "resident memory, two displays (MiB)" "$double"

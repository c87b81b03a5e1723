#!/usr/bin/env bash
# Start-up time and resident memory of one stage on WebKitGTK (under an Xvfb of its own), next to
# a bare WebKitGTK view loading the same page from a file. Prints each figure and the ratio
# stage / bare view (the target is 1.2 or less). Extra arguments go to the configuration (cmake
# -D...). Build: only the benchmark is built, with MUREL_BENCH_JOBS parallel jobs (4 unless set),
# not one per processor; MUREL_BENCH_BUILD=skip runs what build/ already holds.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
jobs="${MUREL_BENCH_JOBS:-4}"
if [[ "${MUREL_BENCH_BUILD:-}" != skip ]]; then
  echo "building murel_stage_e2e_bench with $jobs parallel jobs (MUREL_BENCH_JOBS)" >&2
  "$root/scripts/setup"
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$root/build" -G Ninja "${launcher[@]}" -DMUREL_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$root/build" --parallel "$jobs" --target murel_stage_e2e_bench >/dev/null
fi
bench="$root/build/benchmarks/murel_stage_e2e_bench"

# One CSV row per benchmark; memory runs each in a process of its own.
rows=""
for filter in 'StartUp/' 'Memory/Stage' 'Memory/BareView'; do
  # Under a session bus of its own: GLib would otherwise launch one bound to the bench's X server
  # that could outlive it.
  output="$(dbus-run-session -- "$bench" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null)"
  rows+="$(grep -v '^name,' <<<"$output")"$'\n'
done

printf "%s" "$rows" | awk -F, '
  function figure(name, column) { return value[name, column] }
  {
    gsub(/"/, "")
    split($1, parts, "/")
    kind = parts[1] "/" parts[2]
    value[kind, "time"] = $3
    # Counters follow the error columns; which counter a column holds depends on the benchmark.
    if (parts[1] == "StartUp") value[kind, "palette"] = $11
    if (parts[1] == "Memory") { value[kind, "network"] = $11; value[kind, "ui"] = $12; value[kind, "web"] = $13 }
  }
  END {
    printf "%-36s %12s %12s %8s\n", "figure", "stage", "bare view", "ratio"
    row("makeWebView to ready (ms, mean of 10)", figure("StartUp/Stage", "time"), figure("StartUp/BareView", "time"))
    row("makeWebView to first palette (ms)", figure("StartUp/Stage", "palette"), figure("StartUp/BareView", "palette"))
    row("UI process resident (MiB)", figure("Memory/Stage", "ui"), figure("Memory/BareView", "ui"))
    row("web process resident (MiB)", figure("Memory/Stage", "web"), figure("Memory/BareView", "web"))
    row("network process resident (MiB)", figure("Memory/Stage", "network"), figure("Memory/BareView", "network"))
  }
  function row(label, stage, bare) {
    printf "%-36s %12.1f %12.1f %8.2f\n", label, stage, bare, (bare > 0 ? stage / bare : 0)
  }'

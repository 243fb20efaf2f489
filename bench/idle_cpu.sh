#!/usr/bin/env bash
# CPU time the running program spends over 60 s on a desktop where nobody copies anything,
# as a percentage of one core. Target: below 0.1 %.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program="${BENCH_DIR:-build/bench}/tessarin"
[ -x "$program" ] || program="$here/$program"
seconds="${IDLE_SECONDS:-60}"

exec "$here/scripts/headless-session" bash -c '
  set -euo pipefail
  program=$1 seconds=$2
  "$program" 2>/dev/null &
  pid=$!
  trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true" EXIT
  sleep 3   # start-up work is not idle time
  # Nanoseconds on a CPU, summed over all threads (Qt reads X events on a thread of its own).
  cpu_ns() { cat /proc/$pid/task/*/schedstat | awk "{ s += \$1 } END { printf \"%d\", s }"; }
  before=$(cpu_ns)
  sleep "$seconds"
  after=$(cpu_ns)
  kill -0 "$pid" || { echo "idle_cpu: the program exited"; exit 1; }
  awk -v d=$((after - before)) -v s="$seconds" '"'"'BEGIN {
    pct = 100 * d / 1e9 / s
    printf "idle_cpu: %.4f %% of one core over %d s (%.1f ms of CPU time); target < 0.1 %% (%s)\n", pct, s, d / 1e6, (pct < 0.1 ? "met" : "NOT met")
  }'"'"'
' idle_cpu "$program" "$seconds"

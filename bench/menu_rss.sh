#!/usr/bin/env bash
# Peak resident memory of the running program with 300 history entries (30 images) and
# 20 snippet folders, after its history and main menus have been opened. Target: < 80 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-build/bench}
[[ $bench_dir = /* ]] || bench_dir=$root/$bench_dir

exec "$root/scripts/headless-session" bash -c '
  set -euo pipefail
  program=$1 seeder=$2
  export XDG_DATA_HOME=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
  mkdir -p "$XDG_CONFIG_HOME/Tessarin"
  printf "[General]\nmaxHistory=300\n" > "$XDG_CONFIG_HOME/Tessarin/Tessarin.conf"
  "$seeder" --seed "$XDG_DATA_HOME/Tessarin"
  "$program" 2>/dev/null &
  pid=$!
  trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true" EXIT
  sleep 3
  for keys in ctrl+super+v super+shift+v; do
    xdotool key $keys; sleep 1.5
    xdotool search --onlyvisible --pid $pid >/dev/null || { echo "menu_rss: no menu opened on $keys"; exit 1; }
    xdotool key Escape; sleep 0.5
  done
  kill -0 "$pid" || { echo "menu_rss: the program exited"; exit 1; }
  peak=$(awk "/VmHWM/ { print \$2 }" /proc/$pid/status)
  awk -v kb="$peak" '"'"'BEGIN {
    printf "menu_rss: peak RSS %.1f MB after opening the menus with 300 entries; target < 80 MB\n", kb / 1024
    exit (kb / 1024 < 80 ? 0 : 1)
  }'"'"'
' menu_rss "$bench_dir/tessarin" "$bench_dir/bench/bench_menu"

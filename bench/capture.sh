#!/usr/bin/env bash
# Capture latency (copy by another program -> history on disk) and idle CPU ticks with 300
# history entries, watching the clipboard's change events beside the previous design's
# 0.5 s poll. See capture.py for what is measured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-build/bench}
[[ $bench_dir = /* ]] || bench_dir=$root/$bench_dir

exec "$root/scripts/headless-session" bash -c '
  set -euo pipefail
  export XDG_DATA_HOME=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d)
  mkdir -p "$XDG_CONFIG_HOME/Tessarin"
  printf "[General]\nmaxHistory=300\n" > "$XDG_CONFIG_HOME/Tessarin/Tessarin.conf"
  /usr/bin/python3 "$1" "$2" "$3"
' capture "$root/bench/capture.py" "$bench_dir/tessarin" "$bench_dir/bench/bench_menu"

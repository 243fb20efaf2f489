#!/usr/bin/env bash
# How fast a text reaches open transfer pages, and what an idle page costs on the network,
# in headless Chromium against the release `tessarin share` (see bench/transfer_delivery.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-build/bench}
[[ $bench_dir = /* ]] || bench_dir=$root/$bench_dir
[ -x "$bench_dir/tessarin" ] || { echo "transfer_delivery: $bench_dir/tessarin is not built"; exit 1; }
[ -d "$root/scripts/browser/node_modules/playwright-core" ] ||
  { echo "transfer_delivery: playwright-core is missing (scripts/install-deps)"; exit 1; }
TESSARIN=$bench_dir/tessarin exec node "$root/bench/transfer_delivery.mjs"

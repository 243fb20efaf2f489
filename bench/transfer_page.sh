#!/usr/bin/env bash
# The transfer page in headless Chromium against the release `tessarin share`: time to render
# a state change of 300 messages (100 of them images), target under 30 ms; body bytes of an
# up-to-date poll, target under 300.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-build/bench}
[[ $bench_dir = /* ]] || bench_dir=$root/$bench_dir
[ -x "$bench_dir/tessarin" ] || { echo "transfer_page: $bench_dir/tessarin is not built"; exit 1; }
[ -d "$root/scripts/browser/node_modules/playwright-core" ] ||
  { echo "transfer_page: playwright-core is missing (scripts/install-deps)"; exit 1; }
TESSARIN=$bench_dir/tessarin exec node "$root/bench/transfer_page.mjs"

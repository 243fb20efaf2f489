#!/usr/bin/env bash
# The command line of the built program where no display exists: --help, --version, usage errors
# and a plain start all answer without the toolkit's abort, with the documented exit codes.
set -uo pipefail
: "${TESSARIN:?path of the built tessarin}"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
out=$(mktemp) err=$(mktemp) runtime=$(mktemp -d)
trap 'rm -rf "$out" "$err" "$runtime"' EXIT

# run EXPECTED_CODE ARG...: runs tessarin with no display of any kind.
run() {
  local expected=$1; shift
  # A runtime folder of its own: no running Tessarin of this user is reached.
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" \
    "$TESSARIN" "$@" >"$out" 2>"$err"
  local code=$?
  [ "$code" -eq "$expected" ] || fail "tessarin $* exited $code, expected $expected: $(cat "$err")"
}
contains() { grep -qF -- "$2" "$1" || fail "${3:-$1} lacks '$2': $(cat "$1")"; }

run 0 --version
grep -qE '^Tessarin ([0-9]+\.[0-9]+\.[0-9]+|dev)$' "$out" || fail "--version printed: $(cat "$out")"

run 0 --help
for text in '用法：tessarin [选项]' '--help' '--version' 'tessarin share' '--minutes N' '--max-mb N' \
            '--address IP' '--menu <main|history|snippets>' '--settings' '--snippets' '--transfer' '--quit'; do
  contains "$out" "$text" "--help"
done
grep -q 'transfer-address' "$out" && fail "--help shows the test-only --transfer-address"
[ -s "$err" ] && fail "--help wrote to stderr: $(cat "$err")"

run 2 --bogus
contains "$err" '未知选项：--bogus'
contains "$err" '用法：tessarin [选项]'
[ -s "$out" ] && fail "a usage error wrote to stdout: $(cat "$out")"

run 2 --transfer-address
contains "$err" '--transfer-address 需要一个值。'

# Verb values are checked before anything starts.
run 2 --menu everything
contains "$err" '--menu 只接受 main、history 或 snippets'

# --quit never starts one: with none running it says so.
run 1 --quit
contains "$err" '没有正在运行的 Tessarin。'

# A plain start without a display: one line that names the way to share without a desktop.
run 1
[ "$(wc -l <"$err")" -eq 1 ] || fail "no-display start printed more than one line: $(cat "$err")"
contains "$err" '需要桌面会话'
contains "$err" 'tessarin share'

# Without XDG_RUNTIME_DIR the instance's socket and lock live in a folder of this user's alone
# in the temporary folder; one planted there (a link, another user's folder) is left alone and
# the user's own cache folder serves instead, so the start goes on.
tmp=$(mktemp -d)
trap 'rm -rf "$out" "$err" "$runtime" "$tmp"' EXIT
private="$tmp/tessarin-$(id -u)"
cache="$tmp/cache/tessarin"
run_without_runtime() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR TMPDIR="$tmp" \
    XDG_CACHE_HOME="$tmp/cache" "$TESSARIN" >"$out" 2>"$err"
}
run_without_runtime
contains "$err" '需要桌面会话' "a start without XDG_RUNTIME_DIR"
[ "$(stat -c '%a %u' "$private")" = "700 $(id -u)" ] ||
  fail "$private is $(stat -c '%a %u' "$private" 2>&1), expected 700 $(id -u)"
rm -rf "$private"
planted=("link")
[ "$(id -u)" -eq 0 ] && planted+=("folder of nobody")
for kind in "${planted[@]}"; do
  mkdir -m 700 "$tmp/elsewhere"
  if [ "$kind" = link ]; then ln -s "$tmp/elsewhere" "$private"; else mkdir -m 700 "$private" && chown nobody "$private"; fi
  run_without_runtime
  code=$?
  [ "$code" -eq 1 ] || fail "a planted $kind: exit $code, expected 1"
  contains "$err" '需要桌面会话' "a planted $kind"
  contains "$err" "not using $private" "a planted $kind"
  [ "$(stat -c '%a %u' "$cache")" = "700 $(id -u)" ] ||
    fail "a planted $kind: $cache is $(stat -c '%a %u' "$cache" 2>&1), expected 700 $(id -u)"
  [ -z "$(ls -A "$tmp/elsewhere")" ] || fail "a planted $kind: files were made through it"
  rm -rf "$private" "$tmp/elsewhere" "$cache"
done

# The sub-command keeps working without a display.
run 0 share --help
contains "$out" '用法：tessarin share'

[ "$failures" -eq 0 ] && echo "command line: all checks passed"
exit $((failures > 0))

#!/usr/bin/env bash
# The manual page says what the program's --help says: every option of `tessarin --help` and of
# `tessarin share --help` has its entry, the page lists none the program lacks, and man renders
# it without a warning.
set -uo pipefail
: "${TESSARIN:?path of the built tessarin}"
: "${TESSARIN_SOURCE_DIR:?source tree of tessarin}"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
page="$TESSARIN_SOURCE_DIR/data/tessarin.1"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

help() { env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" "$TESSARIN" "$@"; }
# Long options as the program and the page write them ("\-\-max\-mb" in roff).
options_of_help=$({ help --help; help share --help; } | grep -oE -- '--[a-z][a-z-]*' | sort -u)
options_of_page=$(sed 's/\\-/-/g' "$page" | grep -v '^\.\\"' | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options_of_help" ] || fail "tessarin --help listed no option"

missing=$(comm -23 <(echo "$options_of_help") <(echo "$options_of_page"))
[ -z "$missing" ] || fail "the manual page lacks: $missing"
extra=$(comm -13 <(echo "$options_of_help") <(echo "$options_of_page"))
[ -z "$extra" ] || fail "the manual page names options --help does not: $extra"

# What lintian runs: any groff warning is a fault of the page.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"

[ "$failures" -eq 0 ] && echo "manual page: in step with --help"
exit $((failures > 0))

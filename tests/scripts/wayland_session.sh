#!/usr/bin/env bash
# scripts/headless-wayland-session under each compositor: the session variables it promises,
# XWayland answering, a wl-copy read back by wl-paste (and, under mutter, by an X11 program),
# CMD's exit code passed on, and nothing of the session left running or on disk afterwards.
set -uo pipefail
source_dir="${TESSARIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
session="$source_dir/scripts/headless-wayland-session"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs inside the session: checks what it can see, notes every process of the session, leaves
# one child behind on purpose, and exits 7.
cat >"$work/inside.sh" <<'INSIDE'
set -u
out=$1 desktop=$2
problems=()
[ "${XDG_SESSION_TYPE:-}" = wayland ] || problems+=("XDG_SESSION_TYPE=${XDG_SESSION_TYPE:-}")
[ "${XDG_CURRENT_DESKTOP:-}" = "$desktop" ] || problems+=("XDG_CURRENT_DESKTOP=${XDG_CURRENT_DESKTOP:-}")
[ -S "${WAYLAND_DISPLAY:-}" ] || problems+=("WAYLAND_DISPLAY=${WAYLAND_DISPLAY:-} is no socket")
[ -d "${XDG_RUNTIME_DIR:-}" ] && [ -O "$XDG_RUNTIME_DIR" ] || problems+=("XDG_RUNTIME_DIR is not ours")
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || problems+=("XWayland at ${DISPLAY:-} has no window manager")
text="wl-copy $desktop $$ 世界"
printf '%s' "$text" | wl-copy
got=$(timeout 5 wl-paste --no-newline)
[ "$got" = "$text" ] || problems+=("wl-paste read '$got'")
if [ "$desktop" = GNOME ]; then
  # mutter hands a Wayland copy to X11 programs at once.
  got=$(timeout 5 xclip -o -selection clipboard)
  [ "$got" = "$text" ] || problems+=("xclip read '$got'")
fi
sleep 300 &
ps -o pid= -s "$(ps -o sid= -p $$ | tr -d ' ')" >"$out.pids"
echo "$XDG_RUNTIME_DIR" >"$out.runtime"
printf '%s\n' "${problems[@]}" >"$out"
exit 7
INSIDE

for compositor in mutter sway; do
  desktop=$([ $compositor = mutter ] && echo GNOME || echo sway)
  out="$work/$compositor"
  start=$SECONDS
  "$session" $compositor bash "$work/inside.sh" "$out" "$desktop" 2>"$out.err"
  code=$?
  echo "$compositor: session of $((SECONDS - start)) s"
  [ $code -eq 7 ] || fail "$compositor: exit code $code instead of CMD's 7: $(tail -n 5 "$out.err")"
  [ -f "$out" ] || { fail "$compositor: CMD did not run"; continue; }
  while read -r problem; do [ -n "$problem" ] && fail "$compositor: $problem"; done <"$out"
  [ "$(wc -l <"$out.pids")" -ge 5 ] || fail "$compositor: too few processes seen: $(cat "$out.pids")"
  # Ended processes may linger as zombies until their parent is gone; none may still run.
  left=$(ps -o pid=,stat=,args= -p "$(tr -s ' \n' ',' <"$out.pids" | sed 's/^,//;s/,$//')" | awk '$2 !~ /^Z/')
  [ -z "$left" ] || fail "$compositor: still running afterwards: $left"
  [ ! -e "$(cat "$out.runtime")" ] || fail "$compositor: the session's folder is still there"
done

# A compositor that is not offered is refused before anything starts.
"$session" weston true 2>/dev/null
[ $? -eq 2 ] || fail "an unknown compositor was not refused with exit code 2"

[ "$failures" -eq 0 ] && echo "headless Wayland sessions: all checks passed"
exit $((failures > 0))

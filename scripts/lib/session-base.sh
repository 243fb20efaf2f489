# Sourced by scripts/headless-session and scripts/headless-wayland-session, before they touch
# their arguments: a process session of our own, a temporary HOME and runtime folder, a
# private D-Bus session with an unlocked gnome-keyring, and a teardown that ends everything
# started in the session (CMD's forgotten children included) and exits with CMD's exit code.
# Afterwards: $root (the temporary folder), $log, the array pids, and fail and wait_for; a
# function stop_display, when the sourcing script defines one, runs first in the teardown.

# Run in a session of our own so that everything started here (and by CMD) can be ended
# together, even processes CMD forgot.
if [ "${TESSARIN_HEADLESS_LEADER:-}" != "$$" ] && [ "$(ps -o sid= -p $$ | tr -d ' ')" != "$$" ]; then
  exec setsid --wait env TESSARIN_HEADLESS_LEADER= "$0" "$@"
fi
export TESSARIN_HEADLESS_LEADER=$$

session_name=$(basename "$0")

# require_tools TOOL...: stops with exit code 2 when one is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      { echo "$session_name: $tool is missing; run scripts/install-deps ${deps_set:-test}" >&2; exit 2; }
  done
}
require_tools dbus-daemon dbus-send gnome-keyring-daemon mcookie

root=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-session.XXXXXX")
chmod 700 "$root"
log="$root/session.log"
pids=()

cleanup() {
  local code=$?
  trap - EXIT INT TERM HUP
  # Everything in our session except ourselves: daemons first, then whatever CMD left.
  local p
  # A display that needs an orderly end (a compositor ending its X server) gets it first.
  declare -F stop_display >/dev/null && stop_display
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in $(pgrep -s $$ 2>/dev/null); do [ "$p" != $$ ] && kill "$p" 2>/dev/null; done
  sleep 0.2
  for p in $(pgrep -s $$ 2>/dev/null); do [ "$p" != $$ ] && kill -9 "$p" 2>/dev/null; done
  if [ "${TESSARIN_HEADLESS_KEEP:-}" = "1" ]; then
    echo "$session_name: kept $root" >&2
  else
    rm -rf "$root"
  fi
  exit "$code"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

fail() {
  echo "$session_name: $*" >&2
  [ -s "$log" ] && tail -n 20 "$log" >&2
  exit 3
}

# wait_for SECONDS COMMAND...: polls until COMMAND succeeds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.05
  done
}

# A build run in the session (`scripts/headless-session make run`) keeps the caller's compiler
# cache and its settings: ccache finds both through HOME, which is about to be a new one.
if [ -z "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
  # Both asked before CCACHE_DIR is set, which would move the settings file into the cache.
  ccache_config=$(ccache --show-stats --verbose 2>/dev/null | sed -n 's/^Config file: *//p')
  CCACHE_DIR=$(ccache --get-config cache_dir 2>/dev/null)
  if [ -n "$CCACHE_DIR" ]; then
    export CCACHE_DIR
    [ -z "${CCACHE_CONFIGPATH:-}" ] && [ -f "$ccache_config" ] && export CCACHE_CONFIGPATH="$ccache_config"
  else
    unset CCACHE_DIR
  fi
  unset ccache_config
fi

export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK \
  SWAYSOCK I3SOCK XDG_SESSION_TYPE XDG_CURRENT_DESKTOP

# D-Bus session and keyring come first and without a display, so no unlock prompt can appear.
# The bus is configured by us: it never starts a service installed on the machine.
bus="unix:path=$XDG_RUNTIME_DIR/bus"
dbus-daemon --config-file="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/dbus/session.conf" \
  --nofork --nopidfile --address="$bus" >>"$log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="$bus"
wait_for 10 dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
  org.freedesktop.DBus.ListNames || fail "the D-Bus session did not start"

keyring_password=$(mcookie)
gnome-keyring-daemon --foreground --unlock --components=secrets \
  >>"$log" 2>&1 <<<"$keyring_password" &
pids+=($!)
unset keyring_password
wait_for 15 dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
  org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets ||
  fail "gnome-keyring did not come up"
export GNOME_KEYRING_CONTROL="$XDG_RUNTIME_DIR/keyring"

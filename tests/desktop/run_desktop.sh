#!/usr/bin/env bash
# Runs one command on a desktop of its own: a private D-Bus session bus, a
# second private bus standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS;
# only a test's own services are on it), neither starting services on demand,
# a virtual X display and a real notification daemon (dunst) on that display. All are started here and all end
# when the command ends, whatever its outcome.
#   run_desktop.sh [--accessibility] COMMAND [ARG...]
# --accessibility also starts the accessibility bus and has Qt programs join it,
# so that the command can drive a real Velmo window as a screen reader does.
# The command also sees VELMO_DESKTOP_DMENU_LOG: dunst's context menu (its
# "dmenu") picks the "Open folder" action and writes the menu it was offered there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ -z "${VELMO_DESKTOP_SESSION:-}" ]; then
    # dbus-run-session ends the session bus when the command returns. Its
    # configuration starts no service on demand (session-bus.conf).
    exec env VELMO_DESKTOP_SESSION=1 dbus-run-session --config-file="$here/session-bus.conf" -- "$0" "$@"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The system bus stand-in: a bus like the session's, private to this run; only a
# test's own stand-in for logind is on it.
dbus-daemon --config-file="$here/session-bus.conf" --nofork --print-address=3 3>"$work/system-bus" &
pids+=($!)
for _ in $(seq 1 200); do
    [ -s "$work/system-bus" ] && break
    sleep 0.05
done
[ -s "$work/system-bus" ] || { echo "run_desktop: the system bus stand-in did not start" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS="$(head -n1 "$work/system-bus")"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do
    [ -s "$work/display" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
[ -s "$work/display" ] || { echo "run_desktop: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# dunst's context menu: offered "#<action> [<app>]" lines, it picks "Open folder".
export VELMO_DESKTOP_DMENU_LOG="$work/dmenu.log"
cat >"$work/dmenu" <<'MENU'
#!/bin/sh
tee -a "$VELMO_DESKTOP_DMENU_LOG" | grep -m1 'Open folder'
MENU
chmod +x "$work/dmenu"
# Notices stay until closed, so a test reads them and acts on them at its pace.
cat >"$work/dunstrc" <<CONFIG
[global]
    dmenu = $work/dmenu
    browser = /bin/false
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
CONFIG
dunst -config "$work/dunstrc" 2>"$work/dunst.log" &
pids+=($!)
notifications_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetNameOwner string:org.freedesktop.Notifications >/dev/null 2>&1
}
for _ in $(seq 1 200); do
    notifications_up && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/dunst.log" >&2; exit 1; }
    sleep 0.05
done
notifications_up || { echo "run_desktop: dunst did not take the notification service" >&2; exit 1; }

if [ "${1:-}" = --accessibility ]; then
    shift
    launcher=/usr/libexec/at-spi-bus-launcher
    [ -x "$launcher" ] || launcher="$(command -v at-spi-bus-launcher)"
    "$launcher" --launch-immediately &
    pids+=($!)
    a11y_bus_up() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
    }
    for _ in $(seq 1 200); do
        a11y_bus_up && break
        sleep 0.05
    done
    a11y_bus_up || { echo "run_desktop: the accessibility bus did not start" >&2; exit 1; }
    unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION QT_QPA_PLATFORMTHEME
    export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
fi

"$@" &
pids+=($!)
status=0
wait "${pids[-1]}" || status=$?
exit "$status"

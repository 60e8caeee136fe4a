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

desktop_name=run_desktop
source "$here/../support/virtualdesktop.sh"

# The system bus stand-in: a bus like the session's, private to this run; only a
# test's own stand-in for logind is on it.
dbus-daemon --config-file="$here/session-bus.conf" --nofork --print-address=3 3>"$work/system-bus" &
pids+=($!)
wait_until test -s "$work/system-bus" || desktop_fail "the system bus stand-in did not start"
export DBUS_SYSTEM_BUS_ADDRESS="$(head -n1 "$work/system-bus")"

start_xvfb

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
dunst=$!
notifications_up() {
    kill -0 "$dunst" 2>/dev/null || { cat "$work/dunst.log" >&2; desktop_fail "dunst ended"; }
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetNameOwner string:org.freedesktop.Notifications >/dev/null 2>&1
}
wait_until notifications_up || desktop_fail "dunst did not take the notification service"

if [ "${1:-}" = --accessibility ]; then
    shift
    start_accessibility_bus
fi

run_command "$@"

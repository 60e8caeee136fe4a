#!/usr/bin/env bash
# Runs one command as an assistive-technology client would find the desktop:
# a private D-Bus session, a virtual X display and the accessibility bus, all
# started here and all ended when the command ends, whatever its outcome.
#   run_atspi.sh COMMAND [ARG...]
# The command sees DISPLAY and DBUS_SESSION_BUS_ADDRESS of its own session.
set -euo pipefail

if [ -z "${VELMO_ATSPI_SESSION:-}" ]; then
    # A session bus of our own: nothing outside the test hears or answers it,
    # and dbus-run-session ends the bus when the command returns.
    exec env VELMO_ATSPI_SESSION=1 dbus-run-session -- "$0" "$@"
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

# Xvfb picks a free display and names it once it accepts clients; it must not
# reset when its last client leaves, or a client that connects meanwhile fails.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do
    [ -s "$work/display" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
[ -s "$work/display" ] || { echo "run_atspi: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || launcher="$(command -v at-spi-bus-launcher)"
"$launcher" --launch-immediately &
pids+=($!)
# The accessibility bus is up once its launcher owns its name on the session
# bus. Asking the bus, not the name, starts no second launcher by activation.
a11y_bus_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 1 200); do
    a11y_bus_up && break
    sleep 0.05
done
a11y_bus_up || { echo "run_atspi: the accessibility bus did not start" >&2; exit 1; }

# Qt's own file dialog, whatever desktop the machine would otherwise claim.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION QT_QPA_PLATFORMTHEME
# Qt joins the accessibility bus only when asked to.
export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

"$@" &
pids+=($!)
status=0
wait "${pids[-1]}" || status=$?
exit "$status"

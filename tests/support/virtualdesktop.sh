# Sourced by the test launchers (tests/atspi/run_atspi.sh, tests/desktop/run_desktop.sh):
# the pieces of a private desktop they share. Every process started here is listed
# in `pids` and ended, with the scratch folder `work`, when the launcher exits.
# Each start_* waits until its piece answers; a piece that does not start ends the
# launcher with the reason on standard error, prefixed with `desktop_name`.

work="$(mktemp -d)"
pids=()
desktop_cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap desktop_cleanup EXIT

desktop_fail() {
    echo "${desktop_name:-desktop}: $*" >&2
    exit 1
}

# wait_until COMMAND...: up to 10 s, for COMMAND to succeed.
wait_until() {
    local _
    for _ in $(seq 1 200); do
        "$@" && return 0
        sleep 0.05
    done
    "$@"
}

# Xvfb picks a free display and names it once it accepts clients; it must not
# reset when its last client leaves, or a client that connects meanwhile fails.
# Exports DISPLAY.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    local xvfb=$!
    xvfb_up() {
        [ -s "$work/display" ] && return 0
        kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; desktop_fail "Xvfb ended"; }
        return 1
    }
    wait_until xvfb_up || desktop_fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$work/display")"
}

# The accessibility bus, and Qt programs that join it. It is up once its launcher
# owns its name on the session bus; asking the bus, not the name, starts no second
# launcher by activation.
start_accessibility_bus() {
    local launcher=/usr/libexec/at-spi-bus-launcher
    [ -x "$launcher" ] || launcher="$(command -v at-spi-bus-launcher)"
    "$launcher" --launch-immediately &
    pids+=($!)
    a11y_bus_up() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
    }
    wait_until a11y_bus_up || desktop_fail "the accessibility bus did not start"
    # Qt's own file dialog, whatever desktop the machine would otherwise claim.
    unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION QT_QPA_PLATFORMTHEME
    # Qt joins the accessibility bus only when asked to.
    export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# run_command COMMAND [ARG...]: runs it among the desktop's processes; exits with its status.
run_command() {
    "$@" &
    pids+=($!)
    local status=0
    wait "${pids[-1]}" || status=$?
    exit "$status"
}

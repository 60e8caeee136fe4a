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

desktop_name=run_atspi
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../support/virtualdesktop.sh"
start_xvfb
start_accessibility_bus
run_command "$@"

#!/usr/bin/env bash
# Runs one command with a sound server of its own: PulseAudio with one null sink
# ("velmo_test", 44.1 kHz stereo float, so what is played reaches its monitor
# sample for sample) on a private socket, and a virtual X display. Both are
# started here and end when the command ends, whatever its outcome.
#   run_sound.sh [--no-sound] COMMAND [ARG...]
# The command sees PULSE_SERVER and VELMO_SOUND_MONITOR, the source to record
# what the sink heard (parec -d "$VELMO_SOUND_MONITOR"). With --no-sound no server
# runs and PULSE_SERVER names a socket nobody listens on: the machine has no sound
# output at all, as CI's has not.
set -euo pipefail

desktop_name=run_sound
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../support/virtualdesktop.sh"

# The server's and the clients' own folders, never the user's.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# No client starts a server of its own behind the test's back.
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"

start_xvfb

if [ "${1:-}" = --no-sound ]; then
    shift
    export PULSE_SERVER="unix:$work/no-server"
    run_command "$@"
fi

export PULSE_SERVER="unix:$work/pulse.sock"
export VELMO_SOUND_MONITOR=velmo_test.monitor
# -n: no default configuration, only these modules; the null sink clocks itself,
# as a sound card would, so a client that falls behind is heard as a gap.
pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target=stderr --log-level=error \
    --disallow-exit --use-pid-file=no \
    -L "module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
    -L "module-null-sink sink_name=velmo_test rate=44100 channels=2 format=float32le" \
    2>"$work/pulse.log" &
pids+=($!)
pulse=$!
pulse_up() {
    kill -0 "$pulse" 2>/dev/null || { cat "$work/pulse.log" >&2; desktop_fail "pulseaudio ended"; }
    pactl info >/dev/null 2>&1
}
wait_until pulse_up || desktop_fail "pulseaudio did not start"
pactl set-default-sink velmo_test
# A null sink renders in blocks of up to two seconds while nobody asks for less, and
# only takes a new stream's latency after the block in hand: a stream of silence at
# 20 ms keeps it in short blocks from the start, as a sound card is. Silence adds
# nothing to what the monitor hears.
pacat --playback --raw --format=float32le --rate=44100 --channels=2 --latency-msec=20 </dev/zero \
    2>>"$work/pulse.log" &
pids+=($!)
# Up once the sink's own latency has come down to the stream's.
short_blocks() {
    local latency
    latency="$(pactl list sinks 2>/dev/null | sed -n 's/^\s*Latency: \([0-9]*\) usec.*/\1/p' | head -n1)"
    [ -n "$latency" ] && [ "$latency" -lt 200000 ] && [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]
}
wait_until short_blocks || desktop_fail "the null sink kept its long blocks"
run_command "$@"

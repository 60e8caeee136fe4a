#!/usr/bin/env bash
# Runs a command in a network and mount namespace of its own, where only the
# loopback interface exists and the engine's weights host resolves to 127.0.0.1
# through a hosts file bind-mounted over /etc/hosts. Nothing outside the machine
# can be reached from inside, and the machine's own /etc/hosts and certificate
# store stay as they are. Needs root (CI runs as root).
#
#   sandboxed.sh ENGINE_PYTHON COMMAND [ARG...]
#
# The command sees VELMO_WEIGHTS_HOST (the host the engine fetches from) and
# VELMO_SANDBOX_HOSTS (the hosts file it may rewrite, to take the host away).
set -euo pipefail
if [ "${VELMO_SANDBOXED:-}" != 1 ]; then
    exec unshare --net --mount --propagation private -- env VELMO_SANDBOXED=1 "$0" "$@"
fi
engine_python=$1
shift
ip link set lo up
# The host as the engine's own remote-files list names it.
host=$("$engine_python" -c 'import urllib.parse, demucs.pretrained as p; print(urllib.parse.urlsplit(p.ROOT_URL).hostname)')
hosts=$(mktemp)
trap 'umount /etc/hosts 2>/dev/null || true; rm -f "$hosts"' EXIT
printf '127.0.0.1 localhost %s\n' "$host" >"$hosts"
mount --bind "$hosts" /etc/hosts
VELMO_WEIGHTS_HOST=$host VELMO_SANDBOX_HOSTS=$hosts "$@"

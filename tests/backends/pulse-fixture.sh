#!/bin/sh
# Starts or stops a private PulseAudio server for the backend tests:
#   pulse-fixture.sh start|stop <runtime dir>
# The server listens on <dir>/native, plays into a null sink (velmora_null)
# and offers that sink's monitor as an ordinary capture source
# (velmora_capture), since Qt lists no monitor sources. It runs as whoever
# runs the tests, root included, and never touches a user's own server.
set -eu

command=$1
dir=$2

export PULSE_RUNTIME_PATH="$dir"
export PULSE_STATE_PATH="$dir"
export PULSE_CONFIG_PATH="$dir"
export XDG_RUNTIME_DIR="$dir"
export HOME="$dir"

case "$command" in
start)
    if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        kill "$(cat "$dir/pid")"
        sleep 0.2
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 700 "$dir"
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --system=false --disallow-exit \
        --disable-shm=yes --use-pid-file=yes --log-target=file:"$dir/log" \
        --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
        --load="module-null-sink sink_name=velmora_null rate=48000 channels=2" \
        --load="module-remap-source master=velmora_null.monitor source_name=velmora_capture source_properties=device.description=Velmora_Capture"
    i=0
    until pactl --server="unix:$dir/native" info >/dev/null 2>&1; do
        i=$((i + 1))
        if [ "$i" -ge 100 ]; then
            echo "PulseAudio did not start; its log:" >&2
            cat "$dir/log" >&2 || true
            exit 1
        fi
        sleep 0.05
    done
    pactl --server="unix:$dir/native" set-default-sink velmora_null
    pactl --server="unix:$dir/native" set-default-source velmora_capture
    ;;
stop)
    if [ -f "$dir/pid" ]; then
        kill "$(cat "$dir/pid")" 2>/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|stop <runtime dir>" >&2
    exit 2
    ;;
esac

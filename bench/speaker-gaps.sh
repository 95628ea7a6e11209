#!/bin/bash
# Gaps on the speakers while the machine is busy: RUNS real-time window runs
# of one real MIDI file (velmora_bench realtime: the real window, a card on
# the wall clock, the system output) play into a private PulseAudio server's
# null sink while a parallel build of the project compiles in another
# folder. The sink's monitor is recorded as 32-bit floats and every run of
# exact digital silence inside the music (from the first sound to the last)
# is counted. Prints one line per run and a summary; passes or fails nothing.
#
#   bash bench/speaker-gaps.sh [BUILD_DIR]
#
# BUILD_DIR holds bin/velmora_bench (default build/test). RUNS (5), SECONDS
# (25), MIDI (tests/midi/real/mutopia__the-entertainer.mid) and LOAD
# (1: compile meanwhile; 0: an idle machine) are taken from the environment.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
runs=${RUNS:-5}
seconds=${SECONDS_PER_RUN:-25}
midi=${MIDI:-$root/tests/midi/real/mutopia__the-entertainer.mid}
load=${LOAD:-1}
bench=$build/bin/velmora_bench
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }

work=$(mktemp -d /tmp/velmora-gaps.XXXXXX)
pulse=$work/pulse
loadpid=
cleanup() {
    if [ -n "$loadpid" ]; then
        kill -- -"$loadpid" 2>/dev/null || true
        wait "$loadpid" 2>/dev/null || true
    fi
    [ -f "$pulse/pid" ] && kill "$(cat "$pulse/pid")" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A private server whose null sink mixes in floats, so quiet music never
# rounds to digital silence; only what the server had no data for is zero.
mkdir -m 700 "$pulse"
export PULSE_RUNTIME_PATH=$pulse PULSE_STATE_PATH=$pulse PULSE_CONFIG_PATH=$pulse XDG_RUNTIME_DIR=$pulse
pulseaudio -n --daemonize=yes --exit-idle-time=-1 --system=false --disallow-exit \
    --disable-shm=yes --use-pid-file=yes --log-target=file:"$pulse/log" \
    --load="module-native-protocol-unix socket=$pulse/native auth-anonymous=1" \
    --load="module-null-sink sink_name=speakers format=float32le rate=48000 channels=2"
export PULSE_SERVER=unix:$pulse/native
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-sink speakers

if [ "$load" = 1 ]; then
    # The project compiled from scratch over and over, one job per core,
    # without ccache, in a folder of its own.
    setsid bash -c "while :; do rm -rf '$work/load'; cmake -S '$root' -B '$work/load' -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null 2>&1; cmake --build '$work/load' -j$(nproc) >/dev/null 2>&1; done" &
    loadpid=$!
    sleep 20  # the build is under way before the first run
fi

echo "file=$(basename "$midi") runs=$runs seconds=$seconds load=$load cores=$(nproc)"
for run in $(seq "$runs"); do
    parec --device=speakers.monitor --format=float32le --rate=48000 --channels=2 --raw >"$work/run.raw" &
    rec=$!
    sleep 0.5
    (cd "$work" && QT_QPA_PLATFORM=offscreen "$bench" realtime "$seconds" "$work/run.mp3" "$midi" >"$work/bench.txt")
    sleep 1
    kill "$rec"
    wait "$rec" 2>/dev/null || true
    python3 - "$work/run.raw" "$run" <<'EOF'
import array, sys
samples = array.array('f')
with open(sys.argv[1], 'rb') as f:
    samples.frombytes(f.read())
frames = len(samples) // 2
rate = 48000
silent = [samples[2 * i] == 0.0 and samples[2 * i + 1] == 0.0 for i in range(frames)]
sounding = [i for i in range(frames) if not silent[i]]
if not sounding:
    print(f"run={sys.argv[2]} no sound reached the sink")
    sys.exit(0)
first, last = sounding[0], sounding[-1]
# Runs of exact silence inside the music; a single zero frame is a zero
# crossing of both channels at once, not a gap.
gaps, length = [], 0
for i in range(first, last + 1):
    if silent[i]:
        length += 1
    else:
        if length >= 2:
            gaps.append((i - length - first, length))
        length = 0
ms = lambda n: 1000.0 * n / rate
lengths = [n for _, n in gaps]
where = " ".join(f"{ms(at) / 1000:.2f}s+{ms(n):.0f}ms" for at, n in gaps)
print(f"run={sys.argv[2]} music_s={ms(last - first) / 1000:.1f} gaps={len(gaps)} "
      f"longest_ms={ms(max(lengths, default=0)):.1f} total_ms={ms(sum(lengths)):.1f}"
      + (f" at={where}" if gaps else ""))
EOF
done

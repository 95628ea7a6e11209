#!/usr/bin/env bash
# Tracks per hour of a data set (mix, a stem per instrument, the MIDI split
# per stem) on two pinned cores: velmora-convert --dataset, with FluidSynth
# and with our engine, against the same tracks made the way the public
# transcription data sets were (bench/peer-track.sh: the file split per
# channel, each part and the mix rendered with `fluidsynth -F`, then
# encoded to FLAC), and against `fluidsynth -F` for the mix alone. The
# peers run two tracks at once (xargs -P 2), ours -j 2. Every side reads
# the same SoundFont and writes 16-bit FLAC at the rate ours writes.
# Prints wall and CPU seconds, tracks per hour and ratios from this one run;
# nothing passes or fails.
#
#   dataset-bench.sh BENCH_TOOL CONVERTER SOUNDFONT REPS LABEL MIDI...
# BENCH_CORES (default 0,1) names the two cores every side is held to.
set -euo pipefail
tool=$(realpath "$1") converter=$(realpath "$2") soundfont=$(realpath "$3") reps=$4 label=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
cores=${BENCH_CORES:-0,1}

work=$(mktemp -d /tmp/velmora-dataset-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$here/figures.sh"
results=$work/results
: >"$results"

for midi in "$@"; do realpath "$midi"; done >"$work/list.txt"
tracks=$(wc -l <"$work/list.txt")
seconds=$("$converter" --dry-run --report - --soundfont "$soundfont" --list - \
            <<<"$(sed "s|.*|& -> $work/length.flac|" "$work/list.txt")" 2>/dev/null \
  | jq -s '[.[].seconds] | add') || { echo "$label: the converter could not read the files' lengths" >&2; exit 1; }
stems=$(while read -r midi; do /usr/bin/python3 "$here/split-channels.py" "$midi" "$work" | wc -l; done \
          <"$work/list.txt" | awk '{ s += $1 } END { print s }')
rm -f "$work"/S*.mid

ours() { # EXTRA-OPTIONS
  echo "taskset -c $cores '$converter' -q -j 2 --soundfont '$soundfont' $1 --dataset '$work/out' --list '$work/list.txt'"
}
# Ours without the data set: one FLAC target a file, as the mix-only peer.
ours_mix() { # RATE
  while read -r midi; do echo "$midi -> $work/out/$(basename "$midi" .mid).flac"; done <"$work/list.txt" >"$work/mix.list"
  echo "taskset -c $cores '$converter' -q -j 2 --soundfont '$soundfont' --rate $1 --list '$work/mix.list'"
}
peer() { # MIX_ONLY RATE
  echo "MIX_ONLY=$1 taskset -c $cores xargs -a '$work/list.txt' -P 2 -I{} bash '$here/peer-track.sh' {} '$work/out' '$soundfont' $2"
}

name_of() { # SIDE
  case $1 in
    ours:fluidsynth) echo "velmora-convert --dataset -j 2";;
    ours:velmora) echo "velmora-convert --dataset -j 2 --synth velmora";;
    peer:split) echo "split per channel, fluidsynth -F each + mix, flac, -P 2";;
    peer:mix) echo "fluidsynth -F for the mix only, flac, -P 2";;
    ours:mix) echo "velmora-convert -j 2, the mix only (a FLAC target a file)";;
  esac
}

# The rate ours writes, which the peers are given.
measure ours:fluidsynth "$(ours "")"
rate=$(metaflac --show-sample-rate "$(find "$work/out" -name mix.flac | head -n1)") \
  || { echo "$label: velmora-convert --dataset wrote no mix" >&2; exit 1; }
first=1
for ((r = 1; r <= reps; r++)); do
  # The first run of ours above is its first repetition.
  [ $first = 1 ] || measure ours:fluidsynth "$(ours "")"
  first=0
  measure ours:velmora "$(ours "--synth velmora")"
  measure peer:split "$(peer 0 "$rate")"
  written=$(find "$work/out" -path '*/stems/*.flac' | wc -l)
  [ "$written" = "$stems" ] || echo "the split peer wrote $written stems of $stems" >&2
  measure peer:mix "$(peer 1 "$rate")"
  measure ours:mix "$(ours_mix "$rate")"
done

echo "-- $label: $tracks tracks, $(calc %.0f "$seconds") s of music, $stems stems; 16-bit FLAC at $rate Hz, $(basename "$soundfont")"
printf '%-58s %8s %8s %12s %s\n' side "wall s" "CPU s" "tracks/hour" "music hours/hour"
for side in ours:fluidsynth ours:velmora peer:split peer:mix ours:mix; do
  wall=$(measured "$side:wall")
  printf '%-58s %8.1f %8.1f %12.0f %.1f\n' "$(name_of "$side")" "$wall" "$(measured "$side:cpu")" \
    "$(calc %.1f "$tracks * 3600 / $wall")" "$(calc %.1f "$seconds / $wall")"
done
# Tracks per hour of ours over a peer's: the peer's wall time over ours.
for engine in fluidsynth velmora; do
  ours_wall=$(measured "ours:$engine:wall")
  echo "ours ($engine): $(calc %.2f "$(measured peer:split:wall) / $ours_wall") x the tracks per hour of the split peer," \
       "$(calc %.2f "$(measured peer:mix:wall) / $ours_wall") x of fluidsynth -F for the mix alone;" \
       "$(calc %.2f "$(measured "ours:$engine:cpu") / $(measured peer:split:cpu)") x the split peer's CPU"
done
echo "the mix alone: ours $(calc %.2f "$(measured peer:mix:wall) / $(measured ours:mix:wall)") x the tracks per hour of fluidsynth -F"
echo "(median of $reps; wall time, each side's SoundFont loads and start-ups included; ours also writes notes.csv and metadata.yaml)"

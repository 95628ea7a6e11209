#!/usr/bin/env bash
# WAV, FLAC and Opus batches: velmora-convert against what data-set scripts
# run per file (fluidsynth -F, timidity -Ow / -OF, fluidsynth | opusenc),
# on piano and on multi-instrument files, two at a time on both sides.
# Prints CPU seconds (user + sys of everything each side ran) and wall time;
# every figure includes each side's SoundFont load. Nothing passes or fails.
#   codec-bench.sh BENCH_TOOL CONVERTER SOUNDFONT REPS PIANO_LIST ENSEMBLE_LIST [DENSE_LIST]
# Each *_LIST is a file with one MIDI path per line.
set -euo pipefail
tool=$1 converter=$2 soundfont=$3 reps=$4 piano=$5 ensemble=$6 dense=${7:-}

work=$(mktemp -d /tmp/velmora-codec-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/figures.sh"
results=$work/results
: >"$results"


# The peers, one process (or pipeline) per file, two at a time as a batch
# script would run them with xargs -P 2. {} is the MIDI file, OUT its output
# without extension.
peer() { # LIST TEMPLATE
  echo "xargs -a '$1' -P 2 -I{} sh -c 'OUT=$work/out/\$(basename \"{}\" .mid); $2'"
}
# Ours: one target per file through a list, two at a time.
ours() { # LIST EXT EXTRA-OPTIONS
  while read -r src; do
    echo "$src -> $work/out/$(basename "$src" .mid).$2"
  done <"$1" >"$work/list.$2"
  echo "'$converter' -q -j 2 --soundfont '$soundfont' $3 --list '$work/list.$2'"
}

fluid="fluidsynth -ni -q -r 44100 $soundfont"
cases=(
  "wav@ours, --loudness off@--rate 44100 --loudness off"
  "wav@fluidsynth -F x.wav@$fluid -F \$OUT.wav {}"
  "wav@timidity -Ow@timidity -s 44100 -Ow -o \$OUT.wav {} >/dev/null"
  "flac@ours, --loudness off@--rate 44100 --loudness off"
  "flac@ours, normalised (default)@--rate 44100"
  "flac@fluidsynth -F x.flac@$fluid -F \$OUT.flac {}"
  "flac@timidity -OF@timidity -s 44100 -OF -o \$OUT.flac {} >/dev/null"
  "opus@ours, --loudness off (56 kbps)@--loudness off"
  "opus@fluidsynth | opusenc --bitrate 56@fluidsynth -ni -q -r 48000 -F - -T raw $soundfont {} | opusenc --quiet --raw --raw-rate 48000 --bitrate 56 - \$OUT.opus"
)

echo "== 12. WAV, FLAC and Opus: a batch two at a time against the per-file commands data-set scripts run"
for class in piano ensemble ${dense:+dense}; do
  list=${!class}
  seconds=$("$converter" --dry-run --report - --soundfont "$soundfont" --list - <<<"$(sed "s|.*|& -> $work/length.mp3|" "$list")" 2>/dev/null \
    | sed -n 's/.*"seconds":\([0-9.]*\).*/\1/p' | awk '{ s += $1 } END { printf "%.0f", s }')
  for run in $(seq "$reps"); do
    for c in "${cases[@]}"; do
      IFS='@' read -r ext name how <<<"$c"
      if [[ $name == ours* ]]; then
        measure "$class:$ext:$name" "$(ours "$list" "$ext" "$how")"
      else
        measure "$class:$ext:$name" "$(peer "$list" "$how")"
      fi
    done
  done
  echo "-- $class: $(wc -l <"$list") files, ${seconds} s of music, 44.1 kHz stereo 16-bit (Opus 48 kHz)"
  printf '%-6s %-38s %9s %9s %s\n' codec side "CPU s" "wall s" "ours / this side (CPU)"
  for ext in wav flac opus; do
    base=$(measured "$class:$ext:ours, --loudness off:cpu")
    [ "$ext" = opus ] && base=$(measured "$class:$ext:ours, --loudness off (56 kbps):cpu")
    for c in "${cases[@]}"; do
      IFS='@' read -r e name how <<<"$c"
      [ "$e" = "$ext" ] || continue
      cpu=$(measured "$class:$ext:$name:cpu")
      printf '%-6s %-38s %9.1f %9.1f %s\n' "$ext" "$name" "$cpu" "$(measured "$class:$ext:$name:wall")" \
        "$(calc %.2f "$base / $cpu")"
    done
  done
done
echo "(median of $reps; CPU of each side's whole batch with its start-ups and SoundFont loads; below 1 = ours cheaper)"
echo

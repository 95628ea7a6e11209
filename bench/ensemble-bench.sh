#!/usr/bin/env bash
# Multi-instrument music: one long file of each class (piano, ensemble,
# dense) converted alone (does the conversion keep both cores busy? what
# does normalisation cost?), a collection of short pieces one target each
# against the peers run per file, and the start-up on a one-second piece.
# Format 1 (MP3 56 kbps, 24 kHz), FluidR3, SoundFont load included
# everywhere. Prints CPU seconds (user + sys) and wall time; nothing passes
# or fails.
#   ensemble-bench.sh BENCH_TOOL CONVERTER SOUNDFONT REPS LONG_MIDI PIANO_MIDI [DENSE_MIDI]
set -euo pipefail
tool=$1 converter=$2 soundfont=$3 reps=$4 long=$5 piano=$6 dense=${7:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/velmora-ensemble-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$here/figures.sh"
results=$work/results
: >"$results"

ours() { echo "'$converter' -q --soundfont '$soundfont' $*"; }
lame24() { echo "lame --quiet -r -s 24 --bitwidth 16 -b 56 - \$OUT.mp3"; }
fluid_peer="fluidsynth -ni -q -F - -T raw -r 24000 $soundfont {} | $(lame24)"
timid_peer="timidity -s 24000 -OrS1sl -o - {} 2>/dev/null | $(lame24)"
per_file() { # FOLDER TEMPLATE: the peer once per file, two at a time
  echo "ls '$1'/*.mid | xargs -P 2 -I{} sh -c 'OUT=$work/out/\$(basename \"{}\" .mid); $2'"
}

python3 "$here/short-pieces.py" "$work/short" 60 6
python3 "$here/short-pieces.py" "$work/tiny" 1 1
for f in "$work"/short/*.mid; do echo "$f -> $work/out/$(basename "$f" .mid).mp3"; done >"$work/short.list"

for run in $(seq "$reps"); do
  for file in long piano ${dense:+dense}; do
    measure "$file:j2" "$(ours -j 2 -o "$work/out/x.mp3" "'${!file}'")"
    measure "$file:off" "$(ours -j 2 --loudness off -o "$work/out/x.mp3" "'${!file}'")"
  done
  measure short:j2 "$(ours -j 2 --list "$work/short.list")"
  measure short:off "$(ours -j 2 --loudness off --list "$work/short.list")"
  measure short:fluid "$(per_file "$work/short" "$fluid_peer")"
  measure short:timid "$(per_file "$work/short" "$timid_peer")"
  measure tiny:ours "$(ours -j 1 --loudness off -o "$work/out/x.mp3" "$work/tiny/piece-001.mid")"
  measure tiny:fluid "fluidsynth -ni -q -F /dev/null -T raw -r 24000 $soundfont $work/tiny/piece-001.mid"
  measure tiny:timid "timidity -s 24000 -OrS1sl -o /dev/null $work/tiny/piece-001.mid >/dev/null 2>&1"
done

echo "== 13. Multi-instrument music: one long file of each class alone, 60 short pieces, the start-up (median of $reps)"
printf '%-58s %8s %8s %s\n' "" "CPU s" "wall s" "wall / CPU"
row() { # LABEL KEY
  printf '%-58s %8.2f %8.2f %.2f\n' "$1" "$(measured "$2:cpu")" "$(measured "$2:wall")" \
    "$(calc %.2f "$(measured "$2:wall") / $(measured "$2:cpu")")"
}
row "piano: $(basename "$piano" .mid), velmora-convert -j 2" piano:j2
row "piano: $(basename "$piano" .mid), -j 2 --loudness off" piano:off
row "ensemble: $(basename "$long" .mid), velmora-convert -j 2" long:j2
row "ensemble: $(basename "$long" .mid), -j 2 --loudness off" long:off
if [ -n "$dense" ]; then
  name=$(basename "$dense" .mid | cut -c1-28)
  row "dense: $name, velmora-convert -j 2" dense:j2
  row "dense: $name, -j 2 --loudness off" dense:off
fi
echo "goal: one long multi-instrument file, default -j 2, wall <= 0.6 x its CPU"
extra() { calc %.0f "100 * ($(measured "$1:j2:cpu") / $(measured "$1:off:cpu") - 1)"; }
echo "normalisation's extra CPU over --loudness off, one long file: piano $(extra piano) %, ensemble $(extra long) %$( [ -n "$dense" ] && echo ", dense $(extra dense) %")"
row "60 short pieces (6 s, 4 parts), velmora-convert -j 2" short:j2
row "60 short pieces, -j 2 --loudness off" short:off
row "60 short pieces, fluidsynth | lame per file, xargs -P 2" short:fluid
row "60 short pieces, timidity | lame per file, xargs -P 2" short:timid
fw=$(measured short:fluid:wall); tw=$(measured short:timid:wall)
best=$(calc %.3f "($fw < $tw) ? $fw : $tw")
echo "short pieces: velmora-convert -j 2 is $(calc %.2f "$best / $(measured short:j2:wall)") x as fast as the fastest peer" \
     "(--loudness off $(calc %.2f "$best / $(measured short:off:wall)") x); goal >= 2"
row "start-up: a one-second piece, velmora-convert -j 1 --loudness off" tiny:ours
row "start-up: fluidsynth" tiny:fluid
row "start-up: timidity" tiny:timid
echo "goal: a start-up with FluidR3 at most 0.15 s CPU"

#!/usr/bin/env bash
# One track of a data set made the way the public transcription data sets
# were: the MIDI file split into one file per channel that plays
# (bench/split-channels.py), each rendered on its own with `fluidsynth -F`,
# the whole file rendered again for the mix, every WAV encoded to FLAC at
# the level velmora-convert uses (3). With MIX_ONLY=1, only the mix.
#
#   peer-track.sh SOURCE.mid OUTDIR SOUNDFONT RATE
# writes OUTDIR/NAME/{all_src.mid, mix.flac, MIDI/Sxx.mid, stems/Sxx.flac}.
set -euo pipefail
source=$1 outdir=$2 soundfont=$3 rate=$4
here=$(cd "$(dirname "$0")" && pwd)
track=$outdir/$(basename "$source" .mid)
mkdir -p "$track"

render() { # MIDI FLAC
  fluidsynth -ni -q -r "$rate" -F "${2%.flac}.wav" "$soundfont" "$1" >/dev/null
  flac --silent -3 -f --delete-input-file -o "$2" "${2%.flac}.wav"
}

render "$source" "$track/mix.flac"
[ "${MIX_ONLY:-0}" = 1 ] && exit 0
cp "$source" "$track/all_src.mid"
mkdir -p "$track/MIDI" "$track/stems"
/usr/bin/python3 "$here/split-channels.py" "$source" "$track/MIDI" >/dev/null
for stem in "$track"/MIDI/S*.mid; do
  render "$stem" "$track/stems/$(basename "$stem" .mid).flac"
done

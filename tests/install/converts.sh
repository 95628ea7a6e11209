#!/bin/sh
# An installed or unpacked velmora-convert converts a short MIDI file from
# the repository, started from a folder of its own with the small General
# MIDI SoundFont, into an MP3 file that decodes to the song's length.
#   converts.sh <velmora-convert> <scratch folder>
# Needs sox (with MP3 support) and timgm6mb-soundfont.
set -eu

converter=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
# A C major scale: eight notes, 4.00 s of events, then the piano's release.
song=$here/../midi/real/jazzsoft__test-c-major-scale.mid

rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

VELMORA_SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2 "$converter" -j 1 -o scale.mp3 "$song" >out 2>err || {
    echo "$converter failed:" >&2
    cat err >&2
    exit 1
}
# One line per target: path, length (m:ss.mmm), loudness, true peak.
reported=$(awk -F '\t' 'NR == 1 { split($2, t, ":"); print t[1] * 60 + t[2] }' out)
echo "reported: $(cat out)"
sox scale.mp3 -n stat 2>decoded || { echo "scale.mp3 does not decode:" >&2; cat decoded >&2; exit 1; }
seconds=$(sox --i -D scale.mp3)
echo "scale.mp3 decodes to $seconds s"
if ! awk -v s="$seconds" 'BEGIN { exit !(s >= 4 && s <= 9) }'; then
    echo "scale.mp3 lasts $seconds s; its notes last 4 s and their release a few more" >&2
    exit 1
fi
if ! awk -v s="$seconds" -v r="$reported" 'BEGIN { d = s - r; exit !(r != "" && d < 0.05 && d > -0.05) }'; then
    echo "the converter reported \"$reported\" s for a file that decodes to $seconds s" >&2
    exit 1
fi

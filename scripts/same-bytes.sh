#!/usr/bin/env bash
# Converts the repository's MIDI files with two builds of velmora-convert and
# compares what they wrote, byte for byte: for a change meant to leave the
# sound as it was. MP3 and FLAC, normalised with -j 2 and --loudness off
# with -j 1, WAV, Opus and Ogg Vorbis normalised, every list with a joined
# target; stems of two files; every song looped twice with a short fade.
# Prints each difference and a count; exits 1 when any target differs.
#   same-bytes.sh OLD_CONVERTER NEW_CONVERTER [SOUNDFONT]
set -euo pipefail
old=$1 new=$2
soundfont=${3:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/velmora-same-bytes.XXXXXX)
trap 'rm -rf "$work"' EXIT

songs=("$root"/tests/midi/real/*.mid "$root"/tests/midi/ensemble/*.mid)
stems=("$root/tests/midi/real/tonejs__bach_846.mid" "$root/tests/midi/ensemble/openmsx__keep_on_rolling.mid")

# One list per case: every song its own target, plus one joined target.
make_list() { # FOLDER EXTENSION
  for song in "${songs[@]}"; do echo "$song -> $1/$(basename "$song" .mid).$2"; done
  echo "${songs[0]} -> $1/joined.$2"
  echo "${songs[1]} -> $1/joined.$2"
}

convert_with() { # CONVERTER FOLDER
  local converter=$1 out=$2
  mkdir -p "$out"
  for ext in mp3 flac; do
    make_list "$out/$ext" "$ext" >"$out/$ext.list"
    mkdir -p "$out/$ext" "$out/$ext-off"
    "$converter" -q -j 2 --soundfont "$soundfont" --list "$out/$ext.list" || true
    sed "s|-> $out/$ext/|-> $out/$ext-off/|" "$out/$ext.list" >"$out/$ext-off.list"
    "$converter" -q -j 1 --loudness off --soundfont "$soundfont" --list "$out/$ext-off.list" || true
  done
  for ext in wav opus ogg; do
    make_list "$out/$ext" "$ext" >"$out/$ext.list"
    mkdir -p "$out/$ext"
    "$converter" -q -j 2 --soundfont "$soundfont" --list "$out/$ext.list" || true
  done
  make_list "$out/loops" flac >"$out/loops.list"
  mkdir -p "$out/loops"
  "$converter" -q -j 2 --loops 2 --fade 2 --soundfont "$soundfont" --list "$out/loops.list" || true
  for song in "${stems[@]}"; do
    "$converter" -q -j 1 --stems --soundfont "$soundfont" -o "$out/stems/$(basename "$song" .mid).flac" "$song"
  done
}

convert_with "$old" "$work/old" &
convert_with "$new" "$work/new"
wait

differ=0 same=0
while IFS= read -r file; do
  relative=${file#"$work/old/"}
  if cmp -s "$file" "$work/new/$relative"; then
    same=$((same + 1))
  else
    echo "differs: $relative"
    differ=$((differ + 1))
  fi
done < <(find "$work/old" -type f ! -name '*.list' | sort)
missing=$(comm -13 <(cd "$work/old" && find . -type f | sort) <(cd "$work/new" && find . -type f | sort) | wc -l)
echo "same: $same, differ: $differ, only in the new build: $missing"
[ "$differ" -eq 0 ] && [ "$missing" -eq 0 ]

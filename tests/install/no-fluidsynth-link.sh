#!/bin/sh
# No installed program or module links FluidSynth, directly or through
# another library: each loads it only when it is chosen, so a machine
# without it still runs them (and dpkg-shlibdeps adds no libfluidsynth3).
# Then, with FluidSynth out of reach (VELMORA_FLUIDSYNTH_LIBRARY naming a
# file that is not there), the installed converter still converts with
# Velmora's own synthesizer and refuses FluidSynth, saying what to install.
#   no-fluidsynth-link.sh <installed prefix> <scratch folder>
# Needs readelf (binutils) and ldd.
set -eu

prefix=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
song=$here/../midi/real/jazzsoft__test-c-major-scale.mid

rm -rf "$dir"
mkdir -p "$dir"
fail=0
problem() {
    echo "$*" >&2
    fail=1
}

binaries=0
for file in $(find "$prefix" -type f \( -perm -u+x -o -name '*.so' \)); do
    readelf -h "$file" >/dev/null 2>&1 || continue  # not ELF: a script, a template
    binaries=$((binaries + 1))
    needed=$(readelf -d "$file" | grep NEEDED || true)
    [ -n "$needed" ] || problem "$file: readelf lists no library it needs"
    echo "$needed" | grep -qi fluidsynth && problem "$file needs FluidSynth: $(echo "$needed" | grep -i fluidsynth)"
    ldd "$file" 2>&1 | grep -qi fluidsynth && problem "$file links FluidSynth through a library: $(ldd "$file" | grep -i fluidsynth)"
done
echo "$binaries binaries checked"
[ "$binaries" -ge 2 ] || problem "no programs found under $prefix"

converter=$prefix/bin/velmora-convert
export VELMORA_FLUIDSYNTH_LIBRARY="$dir/libfluidsynth.so.3"
export VELMORA_SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2
"$converter" -q --synth velmora -o "$dir/velmora.wav" "$song" 2>"$dir/velmora.err" \
    || problem "the converter does not convert with --synth velmora without FluidSynth: $(cat "$dir/velmora.err")"
[ -s "$dir/velmora.wav" ] || problem "--synth velmora wrote nothing without FluidSynth"
status=0
"$converter" -q --synth fluidsynth -o "$dir/fluidsynth.wav" "$song" 2>"$dir/fluidsynth.err" || status=$?
[ "$status" = 2 ] || problem "--synth fluidsynth without FluidSynth ends with $status, not 2"
grep -q 'libfluidsynth3' "$dir/fluidsynth.err" || problem "--synth fluidsynth without FluidSynth names nothing to install: $(cat "$dir/fluidsynth.err")"
[ ! -e "$dir/fluidsynth.wav" ] || problem "--synth fluidsynth without FluidSynth wrote its target"
exit $fail

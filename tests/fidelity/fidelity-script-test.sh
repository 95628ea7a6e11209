#!/usr/bin/env bash
# scripts/fidelity.sh end to end on a small corpus: a General MIDI song and
# a compliance song with its own SoundFont and cases, rendered by the
# program families the script knows (fluidsynth, velmora-convert) and by a
# template; then the failures it must report.
#
# usage: fidelity-script-test.sh REPO VELMORA_CONVERT
set -euo pipefail
repo=$1 converter=$2

work=$(mktemp -d /tmp/fidelity-script-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

corpus=$work/corpus
mkdir -p "$corpus"
cp "$repo/tests/midi/real/jazzsoft__test-c-major-scale.mid" "$corpus/"
cp "$repo"/tests/soundfont-compliance/filter_NRPN_test.{mid,sf2,cases} "$corpus/"
# The converter's gain at --level 2, the script's default.
full_scale_gain=$(sed -n 's/.*kDefaultGain = \([0-9.]*\);.*/\1/p' "$repo/engine/SynthEngine.h")
fluid_gain=$(awk -v g="$full_scale_gain" 'BEGIN { printf "%.6f", g * 2 * 256 / 65535 }')

# 1. FluidSynth's renderer on both sides, the candidate through a template
#    that reads {dry}: every render the same, in both passes.
set +e
FIDELITY_REFERENCE=fluidsynth \
FIDELITY_CANDIDATE="fluidsynth -ni -q -g $fluid_gain -r 44100 -O s24 -T wav \$([ {dry} = 1 ] && echo -R 0 -C 0) -F {out} {soundfont} {midi}" \
  bash "$repo/scripts/fidelity.sh" "$corpus" >"$work/same.txt" 2>&1
status=$?
set -e
[ $status -eq 0 ] || { cat "$work/same.txt"; fail "identical renders: exit status $status"; }
for pass in dry effects; do
  grep -q "=== $pass:" "$work/same.txt" || fail "no $pass pass"
  grep -q "^--- $pass: corpus/filter_NRPN_test case by case" "$work/same.txt" || fail "no $pass cases"
done
[ "$(grep -c '^median 0.000 dB, worst 0.000 dB .* over 2 files' "$work/same.txt")" -eq 2 ] \
  || { cat "$work/same.txt"; fail "identical renders do not measure 0"; }
grep -qE '^6 +80\.2 +0\.00' "$work/same.txt" || fail "the NRPN song's last case is missing"

# 2. The converter as the candidate, on the compliance song alone: the same
#    FluidSynth underneath, within the dry goals; the renders kept, and each
#    case of both cut out beside the other.
nrpn=$work/nrpn
mkdir -p "$nrpn"
cp "$repo"/tests/soundfont-compliance/filter_NRPN_test.{mid,sf2,cases} "$nrpn/"
set +e
FIDELITY_KEEP=$work/keep FIDELITY_REFERENCE=fluidsynth FIDELITY_CANDIDATE="$converter" \
  bash "$repo/scripts/fidelity.sh" --dry-only "$nrpn" >"$work/converter.txt" 2>&1
status=$?
set -e
[ $status -eq 0 ] || { cat "$work/converter.txt"; fail "the converter against FluidSynth: exit status $status"; }
grep -q "^filter_NRPN_test.wav " "$work/converter.txt" || fail "no row for the converter's render"
grep -q "=== effects:" "$work/converter.txt" && fail "--dry-only ran the effects pass"
for side in reference candidate; do
  [ -s "$work/keep/dry/$side/nrpn/filter_NRPN_test.wav" ] || fail "the $side render was not kept"
done
cases_dir=$work/keep/dry/cases/nrpn/filter_NRPN_test
[ "$(ls "$cases_dir" | grep -c '\.reference\.wav$')" -eq 6 ] && [ "$(ls "$cases_dir" | grep -c '\.candidate\.wav$')" -eq 6 ] \
  || { ls "$cases_dir"; fail "the six cases were not cut out of both renders"; }
[ -s "$cases_dir/06-6.candidate.wav" ] || fail "no excerpt of the last case"

# 3. A candidate that renders nothing: each failure named, exit status 1.
set +e
FIDELITY_REFERENCE=fluidsynth FIDELITY_CANDIDATE='false {out}' \
  bash "$repo/scripts/fidelity.sh" --dry-only "$corpus" >"$work/failed.txt" 2>&1
status=$?
set -e
[ $status -eq 1 ] || { cat "$work/failed.txt"; fail "failed renders: exit status $status, not 1"; }
grep -q "renders that failed" "$work/failed.txt" || fail "the failed renders are not reported"
[ "$(grep -c '(no candidate file)' "$work/failed.txt")" -eq 2 ] || fail "the missing candidates are not listed"

# 4. An option the converter does not have is refused before any render.
set +e
FIDELITY_REFERENCE=fluidsynth FIDELITY_CANDIDATE="$converter --no-such-option" \
  bash "$repo/scripts/fidelity.sh" --dry-only "$corpus" >"$work/option.txt" 2>&1
status=$?
set -e
[ $status -eq 2 ] || fail "an unknown option: exit status $status, not 2"
grep -q "has no option --no-such-option" "$work/option.txt" || fail "the unknown option is not named"

echo "scripts/fidelity.sh end to end: every case as expected"

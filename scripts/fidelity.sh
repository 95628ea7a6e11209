#!/usr/bin/env bash
# Renders a corpus of MIDI files with two synthesizers, a reference and a
# candidate, and compares each pair of renders with bench/fidelity.py: once
# without effects (dry), once with them. Prints one table per pass with the
# goals beside it, then the SoundFont compliance songs case by case.
#
#   bash scripts/fidelity.sh [--dry-only | --effects-only] [FOLDER...]
#
# FOLDER: folders of .mid files (default: tests/midi/real,
# tests/midi/ensemble, tests/midi/dense if present, and
# tests/soundfont-compliance). A .mid file with a .sf2 or .sf3 of the same
# name beside it is played with that SoundFont, any other with
# FIDELITY_SOUNDFONT.
#
# Environment:
#   FIDELITY_REFERENCE  the reference's command (default
#                       "velmora-convert --synth fluidsynth")
#   FIDELITY_CANDIDATE  the candidate's command (default
#                       "velmora-convert --synth velmora")
#   FIDELITY_SOUNDFONT  General MIDI SoundFont (default FluidR3_GM.sf2)
#   FIDELITY_LEVEL      velmora-convert's --level, 1 to 255 (default 2: no
#                       peak of the corpus reaches the converter's limiter;
#                       FluidSynth's own renderer is given the same gain)
#   FIDELITY_RATE       sample rate (default 44100)
#   FIDELITY_JOBS       renders at once (default 2)
#   FIDELITY_KEEP       a folder to keep the renders and tables in (default:
#                       a temporary one, removed at the end); there each
#                       compliance case of both renders is cut out too, to
#                       listen to side by side: PASS/cases/FOLDER/SONG/
#                       NN-CASE.reference.wav and NN-CASE.candidate.wav
#   FIDELITY_BUILD_DIR  where velmora-convert is built when a command names
#                       it without a path (default build/fidelity)
#
# A command is a program and its own options; the script adds what each
# render needs. For velmora-convert it adds --loudness off, --level, --rate,
# --channels 2, --bits 24, --soundfont, -o and (dry) --dry; for fluidsynth
# -ni -q, -g (the converter's gain at that level), -r, -O s24, -F and (dry)
# -R 0 -C 0. A command naming {out} is a template instead, run by bash:
# {soundfont}, {midi} and {out} are replaced by those paths (quoted), {dry}
# by 1 or 0. Today, with no engine of our own yet, FluidSynth's renderer
# against the converter measures what "the same synthesizer" scores:
#
#   FIDELITY_REFERENCE=fluidsynth FIDELITY_CANDIDATE=velmora-convert \
#     bash scripts/fidelity.sh --dry-only
#
# What FluidSynth scores against itself with effects, the floor of that
# pass: its own player renders both sides, the candidate's reverb and chorus
# oscillators started 28224 frames (0.64 s, a whole number of blocks and
# milliseconds) before the song, so that only their phase differs
# (velmora_fluid_midi_render, built with the tests):
#
#   r='build/x/bin/velmora_fluid_midi_render --gain "$FIDELITY_GAIN_USED"'
#   r+=' --rate "$FIDELITY_RATE_USED" $([ {dry} = 1 ] && echo --dry)'
#   FIDELITY_REFERENCE="$r --lead 0 {soundfont} {midi} {out}" \
#   FIDELITY_CANDIDATE="$r --lead 28224 {soundfont} {midi} {out}" \
#     bash scripts/fidelity.sh --effects-only
#
# Exit status: 0 when every render was made and every table meets its
# goals, 1 otherwise, 2 for a bad command line.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

passes=(dry effects)
folders=()
for arg in "$@"; do
  case "$arg" in
    --dry-only) passes=(dry) ;;
    --effects-only) passes=(effects) ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fidelity.sh: unknown option $arg" >&2; exit 2 ;;
    *) [ -d "$arg" ] || { echo "fidelity.sh: no folder $arg" >&2; exit 2; }
       folders+=("$(cd "$arg" && pwd)") ;;
  esac
done
if [ ${#folders[@]} -eq 0 ]; then
  for f in tests/midi/real tests/midi/ensemble tests/midi/dense tests/soundfont-compliance; do
    [ -d "$f" ] && folders+=("$repo/$f")
  done
fi

reference=${FIDELITY_REFERENCE:-velmora-convert --synth fluidsynth}
candidate=${FIDELITY_CANDIDATE:-velmora-convert --synth velmora}
soundfont=${FIDELITY_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
level=${FIDELITY_LEVEL:-2}
rate=${FIDELITY_RATE:-44100}
jobs=${FIDELITY_JOBS:-2}
build=${FIDELITY_BUILD_DIR:-$repo/build/fidelity}
[ -f "$soundfont" ] || { echo "fidelity.sh: no SoundFont $soundfont (set FIDELITY_SOUNDFONT)" >&2; exit 2; }
case "$level" in ''|*[!0-9]*) echo "fidelity.sh: FIDELITY_LEVEL must be 1 to 255" >&2; exit 2 ;; esac
[ "$level" -ge 1 ] && [ "$level" -le 255 ] || { echo "fidelity.sh: FIDELITY_LEVEL must be 1 to 255" >&2; exit 2; }

# The goals: median and worst difference (dB) per pass, loudness (LU).
goal_median_dry=1.0 goal_worst_dry=2.0
goal_median_effects=1.5 goal_worst_effects=3.0
goal_loudness=0.5

# numpy comes with Debian's python3; a python3 earlier on the PATH may lack it.
python=""
for p in /usr/bin/python3 python3; do
  if command -v "$p" >/dev/null && "$p" -c 'import numpy' 2>/dev/null; then python=$p; break; fi
done
[ -n "$python" ] || { echo "fidelity.sh: needs python3 with numpy (bash scripts/install-deps.sh)" >&2; exit 1; }

# A command naming velmora-convert without a path gets this tree's, built.
converter=""
needs_build() { case "$1" in velmora-convert|"velmora-convert "*) return 0 ;; esac; return 1; }
if needs_build "$reference" || needs_build "$candidate"; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target velmora-convert -- -j"${jobs}" >/dev/null
  converter=$build/bin/velmora-convert
fi
resolve() { if needs_build "$1"; then echo "$converter${1#velmora-convert}"; else echo "$1"; fi; }
reference=$(resolve "$reference")
candidate=$(resolve "$candidate")

# An option the converter does not have yet is worth saying before hours
# of renders fail one by one.
for cmd in "$reference" "$candidate"; do
  read -r -a words <<<"$cmd"
  command -v "${words[0]}" >/dev/null || { echo "fidelity.sh: no program ${words[0]} (in \"$cmd\")" >&2; exit 2; }
  [[ "$cmd" == *"{out}"* ]] && continue
  case "$(basename "${words[0]}")" in
    velmora-convert|fluidsynth) ;;
    *) echo "fidelity.sh: do not know how to call ${words[0]}: name {out} (and {soundfont}, {midi}, {dry}) in its command" >&2
       exit 2 ;;
  esac
  if [[ "$(basename "${words[0]}")" == velmora-convert ]]; then
    help=$("${words[0]}" --help)
    for w in "${words[@]:1}"; do
      case "$w" in
        --*) grep -q -- "${w%%=*}" <<<"$help" || {
               echo "fidelity.sh: ${words[0]} has no option $w; set FIDELITY_REFERENCE and FIDELITY_CANDIDATE (see the top of this script)" >&2
               exit 2; } ;;
      esac
    done
  fi
done

if [ -n "${FIDELITY_KEEP:-}" ]; then
  mkdir -p "$FIDELITY_KEEP"
  work=$(cd "$FIDELITY_KEEP" && pwd)
else
  work=$(mktemp -d /tmp/velmora-fidelity.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

# render COMMAND DRY(1|0) SOUNDFONT MIDI OUT: one render; its errors in OUT.log.
render() {
  local cmd=$1 dry=$2 sf=$3 mid=$4 out=$5 words
  read -r -a words <<<"$cmd"
  local program=${words[0]} own=("${words[@]:1}") args kind
  kind=$(basename "$program")
  [[ "$cmd" == *"{out}"* ]] && kind=template
  case "$kind" in
    velmora-convert)
      args=(--loudness off --level "$FIDELITY_LEVEL_USED" --rate "$FIDELITY_RATE_USED" --channels 2 --bits 24
            -j 1 -q "${own[@]}" --soundfont "$sf")
      [ "$dry" = 1 ] && args+=(--dry)
      "$program" "${args[@]}" -o "$out" "$mid" ;;
    fluidsynth)
      args=(-ni -q -g "$FIDELITY_GAIN_USED" -r "$FIDELITY_RATE_USED" -O s24 -T wav "${own[@]}")
      [ "$dry" = 1 ] && args+=(-R 0 -C 0)
      "$program" "${args[@]}" -F "$out" "$sf" "$mid" ;;
    template)
      cmd=${cmd//\{soundfont\}/\"$sf\"}; cmd=${cmd//\{midi\}/\"$mid\"}
      cmd=${cmd//\{out\}/\"$out\"}; cmd=${cmd//\{dry\}/$dry}
      bash -c "$cmd" ;;
    *)
      echo "fidelity.sh: do not know how to call $program: name {out} (and {soundfont}, {midi}, {dry}) in its command" >&2
      return 2 ;;
  esac
}
render_job() {
  local side=$1 dry=$2 sf=$3 mid=$4 out=$5 cmd
  [ "$side" = reference ] && cmd=$FIDELITY_REFERENCE_USED || cmd=$FIDELITY_CANDIDATE_USED
  if ! render "$cmd" "$dry" "$sf" "$mid" "$out" >"$out.log" 2>&1 || [ ! -s "$out" ]; then
    rm -f "$out"
    echo "$side: $(basename "$mid"): $(tail -n 3 "$out.log" | tr '\n' ' ')" >>"$FIDELITY_FAILURES"
  fi
}
export -f render render_job
# The gain velmora-convert's synthesizer plays at with --level L (its gain
# at full scale, engine::Synth::kDefaultGain, times L x 256 / 65535), so
# FluidSynth's renderer is as loud.
full_scale_gain=$(sed -n 's/.*kDefaultGain = \([0-9.]*\);.*/\1/p' "$repo/engine/SynthEngine.h")
[ -n "$full_scale_gain" ] || { echo "fidelity.sh: no kDefaultGain in engine/SynthEngine.h" >&2; exit 2; }
export FIDELITY_GAIN_USED
FIDELITY_GAIN_USED=$(awk -v g="$full_scale_gain" -v l="$level" 'BEGIN { printf "%.6f", g * l * 256 / 65535 }')
export FIDELITY_LEVEL_USED=$level FIDELITY_RATE_USED=$rate
export FIDELITY_REFERENCE_USED=$reference FIDELITY_CANDIDATE_USED=$candidate

soundfont_for() {
  local base=${1%.mid}
  for ext in sf2 sf3; do [ -f "$base.$ext" ] && { echo "$base.$ext"; return; }; done
  echo "$soundfont"
}

echo "reference: $reference"
echo "candidate: $candidate"
echo "SoundFont: $soundfont (unless a song has its own); level $level (FluidSynth gain $FIDELITY_GAIN_USED); $rate Hz, 24-bit WAV"
status=0
for pass in "${passes[@]}"; do
  dry=0; [ "$pass" = dry ] && dry=1
  dir=$work/$pass
  rm -rf "$dir"; mkdir -p "$dir"
  : >"$dir/failures"
  jobfile=$dir/jobs
  : >"$jobfile"
  pairs=()
  for folder in "${folders[@]}"; do
    name=$(basename "$folder")
    mkdir -p "$dir/reference/$name" "$dir/candidate/$name"
    found=0
    for mid in "$folder"/*.mid; do
      [ -f "$mid" ] || continue
      found=1
      sf=$(soundfont_for "$mid")
      out=$(basename "${mid%.mid}").wav
      for side in reference candidate; do
        printf '%s\0%s\0%s\0%s\0%s\0' "$side" "$dry" "$sf" "$mid" "$dir/$side/$name/$out" >>"$jobfile"
      done
    done
    [ $found = 1 ] && pairs+=("$dir/reference/$name" "$dir/candidate/$name")
  done
  [ ${#pairs[@]} -gt 0 ] || { echo "fidelity.sh: no .mid files in ${folders[*]}" >&2; exit 2; }

  start=$(date +%s)
  FIDELITY_FAILURES=$dir/failures xargs -0 -n 5 -P "$jobs" bash -c 'render_job "$@"' _ <"$jobfile"
  echo
  echo "=== $pass: $(($(date +%s) - start)) s to render ==="
  if [ -s "$dir/failures" ]; then
    echo "renders that failed (left out of the table):"
    sed 's/^/  /' "$dir/failures"
    status=1
  fi
  eval "median=\$goal_median_$pass worst=\$goal_worst_$pass"
  echo "goals: median at most $median dB, worst at most $worst dB, loudness within $goal_loudness LU"
  # The ends are read at -60 dBFS of the renders as they are: the converter
  # ends a song's tail once its mix stays under -60 dBFS, at whatever level.
  "$python" bench/fidelity.py --table "${pairs[@]}" \
    --max-median "$median" --max-worst "$worst" --max-loudness "$goal_loudness" | tee "$dir/table.txt" \
    || status=1

  # The compliance songs case by case: where a synthesizer departs, and how.
  for folder in "${folders[@]}"; do
    name=$(basename "$folder")
    for cases in "$folder"/*.cases; do
      [ -f "$cases" ] || continue
      song=$(basename "${cases%.cases}")
      ref=$dir/reference/$name/$song.wav cand=$dir/candidate/$name/$song.wav
      [ -f "$ref" ] && [ -f "$cand" ] || continue
      echo
      echo "--- $pass: $name/$song case by case (diff: at the song's level; level: the case's own against it)"
      split=()
      [ -n "${FIDELITY_KEEP:-}" ] && split=(--split "$dir/cases/$name/$song")
      "$python" bench/fidelity.py --segments "$cases" "${split[@]}" "$ref" "$cand" | tee "$dir/$song.cases.txt" || status=1
    done
  done
  if [ -z "${FIDELITY_KEEP:-}" ]; then rm -rf "$dir/reference" "$dir/candidate"; fi
done
exit $status

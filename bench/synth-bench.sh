#!/usr/bin/env bash
# Our own synthesizer (velmora-convert --synth velmora) against the per-file
# renderers a data-set script runs: fluidsynth -F and TinySoundFont, on
# piano, ensemble and dense music, two files at a time on both sides. WAV and
# FLAC at 44.1 kHz 16-bit; every figure includes each side's SoundFont load.
# Then the SoundFont load alone: CPU, wall time and peak memory of each side
# rendering one short note. Nothing passes or fails.
#   synth-bench.sh BENCH_TOOL CONVERTER SOUNDFONT REPS PIANO_LIST ENSEMBLE_LIST DENSE_LIST
# Each *_LIST is a file with one MIDI path per line.
#
# TinySoundFont is built here from its public repository at a pinned commit,
# into a cache folder outside the tree (VELMORA_BENCH_CACHE, default
# ~/.cache/velmora-bench); TINYSOUNDFONT_REPO names another clone to fetch
# from (default its GitHub address). Its renderer is a small driver of ours
# over its own MIDI reader (tml.h), built with -O3 -march=native, writing
# 16-bit WAV. When it cannot be fetched the run says so and leaves it out.
set -euo pipefail
tool=$1 converter=$2 soundfont=$3 reps=$4 piano=$5 ensemble=$6 dense=$7

work=$(mktemp -d /tmp/velmora-synth-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/figures.sh"
results=$work/results
: >"$results"

# --- TinySoundFont -----------------------------------------------------------
tsf_commit=853a0a171759f1ddba0de1442133a75912bbeffa
tsf_repo=${TINYSOUNDFONT_REPO:-https://github.com/schellingb/TinySoundFont}
cache=${VELMORA_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora-bench}
tsf_dir=$cache/tinysoundfont-$tsf_commit
tsf=$tsf_dir/tsf-render
tsf_note=""
build_tsf() {
  [ -x "$tsf" ] && return 0
  mkdir -p "$cache"
  rm -rf "$tsf_dir.tmp"
  if ! GIT_TERMINAL_PROMPT=0 timeout 300 git clone -q "$tsf_repo" "$tsf_dir.tmp" 2>"$work/clone.log" \
      || ! git -C "$tsf_dir.tmp" checkout -q "$tsf_commit" 2>>"$work/clone.log"; then
    tsf_note="TinySoundFont left out: cannot fetch $tsf_repo at $tsf_commit ($(tail -n1 "$work/clone.log"))"
    rm -rf "$tsf_dir.tmp"
    return 1
  fi
  # The renderer: the MIDI file's messages applied block by block as its
  # examples do, channel 10 on the drum bank, then the voices' tails (at
  # most 10 s), to a 16-bit stereo WAV.
  cat >"$tsf_dir.tmp/tsf-render.c" <<'EOF'
#define TSF_IMPLEMENTATION
#include "tsf.h"
#define TML_IMPLEMENTATION
#include "tml.h"
#include <stdio.h>
#include <stdint.h>

static void put32(FILE* f, uint32_t v) { fputc(v & 255, f); fputc(v >> 8 & 255, f); fputc(v >> 16 & 255, f); fputc(v >> 24, f); }
static void put16(FILE* f, unsigned v) { fputc(v & 255, f); fputc(v >> 8 & 255, f); }

int main(int argc, char** argv)
{
    if (argc != 4) { fprintf(stderr, "usage: tsf-render SOUNDFONT MIDI OUT.wav\n"); return 2; }
    tsf* synth = tsf_load_filename(argv[1]);
    tml_message* song = tml_load_filename(argv[2]);
    FILE* out = fopen(argv[3], "wb");
    if (!synth || !song || !out) { fprintf(stderr, "tsf-render: cannot open %s\n", !synth ? argv[1] : !song ? argv[2] : argv[3]); return 1; }
    const int rate = 44100, block = TSF_RENDER_EFFECTSAMPLEBLOCK;
    tsf_channel_set_bank_preset(synth, 9, 128, 0);
    tsf_set_output(synth, TSF_STEREO_INTERLEAVED, rate, 0.0f);
    fwrite("RIFF\0\0\0\0WAVEfmt ", 1, 16, out);
    put32(out, 16); put16(out, 1); put16(out, 2); put32(out, rate); put32(out, rate * 4); put16(out, 4); put16(out, 16);
    fwrite("data\0\0\0\0", 1, 8, out);
    float frames[2 * TSF_RENDER_EFFECTSAMPLEBLOCK];
    int16_t pcm[2 * TSF_RENDER_EFFECTSAMPLEBLOCK];
    uint32_t written = 0, tail = 0;
    double ms = 0;
    tml_message* m = song;
    while (m || (tsf_active_voice_count(synth) > 0 && tail < 10u * rate)) {
        for (ms += block * (1000.0 / rate); m && ms >= m->time; m = m->next) {
            switch (m->type) {
            case TML_PROGRAM_CHANGE: tsf_channel_set_presetnumber(synth, m->channel, m->program, m->channel == 9); break;
            case TML_NOTE_ON: tsf_channel_note_on(synth, m->channel, m->key, m->velocity / 127.0f); break;
            case TML_NOTE_OFF: tsf_channel_note_off(synth, m->channel, m->key); break;
            case TML_PITCH_BEND: tsf_channel_set_pitchwheel(synth, m->channel, m->pitch_bend); break;
            case TML_CONTROL_CHANGE: tsf_channel_midi_control(synth, m->channel, m->control, m->control_value); break;
            }
        }
        if (!m)
            tail += block;
        tsf_render_float(synth, frames, block, 0);
        for (int i = 0; i < 2 * block; ++i) {
            float x = frames[i] * 32768.0f;
            pcm[i] = (int16_t)(x > 32767.0f ? 32767 : x < -32768.0f ? -32768 : x);
        }
        fwrite(pcm, sizeof pcm, 1, out);
        written += sizeof pcm;
    }
    fseek(out, 4, SEEK_SET); put32(out, 36 + written);
    fseek(out, 40, SEEK_SET); put32(out, written);
    fclose(out);
    tml_free(song);
    tsf_close(synth);
    return 0;
}
EOF
  if ! cc -O3 -march=native -o "$tsf_dir.tmp/tsf-render" "$tsf_dir.tmp/tsf-render.c" -lm 2>"$work/cc.log"; then
    tsf_note="TinySoundFont left out: its renderer did not build ($(head -n1 "$work/cc.log"))"
    rm -rf "$tsf_dir.tmp"
    return 1
  fi
  rm -rf "$tsf_dir"
  mv "$tsf_dir.tmp" "$tsf_dir"
}
have_tsf=0
build_tsf && have_tsf=1

# --- the sides -------------------------------------------------------------
peer() { # LIST TEMPLATE: one process per file, two at a time ({} the MIDI file, OUT its output)
  echo "xargs -a '$1' -P 2 -I{} sh -c 'OUT=$work/out/\$(basename \"{}\" .mid); $2'"
}
ours() { # LIST EXT EXTRA-OPTIONS: one target per file through a list, two at a time
  while read -r src; do
    echo "$src -> $work/out/$(basename "$src" .mid).$2"
  done <"$1" >"$work/list.$2"
  echo "'$converter' -q -j 2 --synth velmora --soundfont '$soundfont' --rate 44100 --loudness off $3 --list '$work/list.$2'"
}
fluid="fluidsynth -ni -q -r 44100"
cases=(
  "wav@ours@"
  "wav@ours, --dry@--dry"
  "wav@fluidsynth -F x.wav@$fluid $soundfont -F \$OUT.wav {}"
  "wav@fluidsynth -F x.wav, -R 0 -C 0@$fluid -R 0 -C 0 $soundfont -F \$OUT.wav {}"
  "flac@ours@"
  "flac@fluidsynth -F x.flac@$fluid $soundfont -F \$OUT.flac {}"
)
[ $have_tsf = 1 ] && cases+=("wav@TinySoundFont (no effects)@$tsf $soundfont {} \$OUT.wav")

echo "== 15. Our synthesizer: a batch two at a time against fluidsynth -F and TinySoundFont per file"
[ -n "$tsf_note" ] && echo "$tsf_note"
[ $have_tsf = 1 ] && echo "TinySoundFont $tsf_commit, built in $tsf_dir"
for class in piano ensemble dense; do
  list=${!class}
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
  echo "-- $class: $(wc -l <"$list") files, 44.1 kHz stereo 16-bit"
  printf '%-5s %-36s %8s %8s  %s\n' codec side "CPU s" "wall s" "this side's CPU / ours (ours with effects; dry against dry)"
  for c in "${cases[@]}"; do
    IFS='@' read -r ext name how <<<"$c"
    base="ours"
    [[ $name == *"-R 0 -C 0"* || $name == TinySoundFont* ]] && base="ours, --dry"
    [ "$ext" = flac ] && base="ours"
    cpu=$(measured "$class:$ext:$name:cpu")
    ratio=$(calc %.2f "$cpu / $(measured "$class:$ext:$base:cpu")")
    [[ $name == ours* ]] && ratio=""
    printf '%-5s %-36s %8.2f %8.2f  %s\n' "$ext" "$name" "$cpu" "$(measured "$class:$ext:$name:wall")" "$ratio"
  done
done
echo "(median of $reps; CPU of each side's whole batch with its start-ups and SoundFont loads;" \
     "goals: fluidsynth -F >= 3 x ours, TinySoundFont >= 2 x ours)"

# --- the SoundFont load alone ----------------------------------------------
# Middle C for 50 ms.
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\14\0\220\74\100\12\200\74\0\0\377\57\0' >"$work/note.mid"
loads=(
  "ours@'$converter' -q --synth velmora --soundfont '$soundfont' --loudness off -o $work/e.wav $work/note.mid"
  "fluidsynth -F@$fluid '$soundfont' -F $work/e.wav $work/note.mid"
)
[ $have_tsf = 1 ] && loads+=("TinySoundFont@$tsf '$soundfont' $work/note.mid $work/e.wav")
echo "-- the SoundFont load: one short note rendered, $(basename "$soundfont")"
printf '%-16s %8s %8s %10s\n' side "CPU s" "wall s" "peak MiB"
for l in "${loads[@]}"; do
  IFS='@' read -r name how <<<"$l"
  for run in $(seq "$reps"); do
    line=$("$tool" cpu sh -c "$how")
    [ "$(echo "$line" | value status)" = 0 ] || echo "failed: $how" >&2
    printf 'load:%s:cpu\t%s\nload:%s:wall\t%s\nload:%s:rss\t%s\n' "$name" "$(echo "$line" | value cpu_s)" \
      "$name" "$(echo "$line" | value wall_s)" "$name" "$(echo "$line" | value maxrss_kib)" >>"$results"
  done
  printf '%-16s %8.3f %8.3f %10.0f\n' "$name" "$(measured "load:$name:cpu")" "$(measured "load:$name:wall")" \
    "$(calc %.0f "$(measured "load:$name:rss") / 1024")"
done
echo

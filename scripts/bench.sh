#!/usr/bin/env bash
# Runs every benchmark once and prints the figures: medians over a few
# repetitions, and ratios against peer programs measured in the same run.
# Nothing here passes or fails; the goals are printed beside the figures.
#
#   bash scripts/bench.sh           the full run (about 25 minutes on 2 cores)
#   bash scripts/bench.sh --quick   one repetition, fewer files (about 5 minutes)
#
# Environment: BENCH_BUILD_DIR (default build/bench), VELMORA_MIDI_DIR
# (default tests/midi: the real MIDI files are in its real/ folder),
# VELMORA_BENCH_CACHE and TINYSOUNDFONT_REPO (where the TinySoundFont peer is
# built, and the clone it is fetched from: bench/synth-bench.sh),
# VELMORA_SYNTH (the engine velmora-convert and the window's real-time run
# render with, as in the program: figures 2, 3, 4 and the converter's own
# rows; unset, the program's default).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: bash scripts/bench.sh [--quick]" >&2; exit 2 ;;
esac

# The goals are figures on 2 cores: on a larger machine the whole run, ours
# and the peers alike, is held to two of them.
if [ "$(nproc)" -gt 2 ]; then
  exec taskset -c 0,1 bash "$0" "$@"
fi

build=${BENCH_BUILD_DIR:-$repo/build/bench}
real=${VELMORA_MIDI_DIR:-$repo/tests/midi}/real
# Every side reads FluidR3; the program's default (default-GM.sf2) is the same file here.
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
bench_start=$(date +%s)

# --- what the run needs -----------------------------------------------------
# The peers, and what the tool that times the window needs.
bash scripts/install-deps.sh fluidsynth lame timidity fluid-soundfont-gm libxcb1-dev python3-numpy
for f in "$real/mutopia__the-entertainer.mid" "$soundfont" /etc/timidity/fluidr3_gm.cfg; do
  [ -e "$f" ] || { echo "Missing $f (set VELMORA_MIDI_DIR to the folder holding real/)" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCH=ON >/dev/null
targets=(velmora velmora_bench velmora_templates)
[ -f cli/CMakeLists.txt ] && targets+=(velmora-convert)
cmake --build "$build" --target "${targets[@]}" -- -j2 >/dev/null
tool=$build/bin/velmora_bench
program=$build/bin/velmora
converter=$build/bin/velmora-convert

work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
xvfb_pid=""
pulse_started=0
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ "$pulse_started" = 1 ]; then sh tests/backends/pulse-fixture.sh stop "$work/pulse" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Qt wants a private runtime folder; without one it warns on every start.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/runtime}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# --- helpers ----------------------------------------------------------------
# value, median, calc
. bench/figures.sh
# record KEY VALUE / recorded KEY: results of this run, by key.
results=$work/results
: >"$results"
record() { echo "$1 $2" >>"$results"; }
recorded() { awk -v k="$1" '$1 == k { print $2 }' "$results" | median; }
# cpu COMMAND...: CPU seconds of a peer command (must succeed).
cpu() { "$tool" cpu "$@" | value cpu_s; }

if [ $quick -eq 1 ]; then
  reps=1; warm=3; save_minutes=(1 10)
  long_files=(mutopia__the-entertainer tonejs__bach_846)
  rate_files=(mutopia__the-entertainer)
  rt_file=mutopia__the-entertainer; rt_seconds=60
else
  reps=3; warm=5; save_minutes=(1 10 60)
  long_files=(mutopia__the-entertainer tonejs__bach_846 tonejs__debussy_passepied tonejs__bartok_concerto_for_orchestra_1)
  rate_files=(mutopia__the-entertainer tonejs__bach_846)
  rt_file=mutopia__the-entertainer; rt_seconds=240
fi

echo "== Velmora benchmarks $( [ $quick -eq 1 ] && echo '(quick)' )"
echo "date:     $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine:  $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "system:   $(. /etc/os-release; echo "$PRETTY_NAME"), kernel $(uname -r), FluidSynth $(fluidsynth --version 2>/dev/null | sed -n 's/^FluidSynth runtime version //p'), LAME $(lame --version 2>/dev/null | sed -n '1s/.*version \([0-9.]*\).*/\1/p')"
echo "load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at start"
echo "build:    RelWithDebInfo, $build"
echo "synth:    ${VELMORA_SYNTH:-the default} (VELMORA_SYNTH) for velmora-convert and the window"
echo

# --- 1. CPU per audio second of a fast run: ours against the strongest peer pipelines
# Peers render straight at the target's rate and pipe raw samples into LAME:
# no temporary file, no resampling. Both read FluidR3 (TiMidity++ through
# Debian's fluidr3_gm.cfg, the soundfont that fluid-soundfont-gm installs).
peer_fluid() { # MID OUT.mp3
  echo "fluidsynth -ni -F - -T raw -r 24000 '$soundfont' '$1' | lame --quiet -r -s 24 --bitwidth 16 -b 56 - '$2'"
}
peer_timid() { # MID OUT.mp3
  echo "timidity -s 24000 -OrS1sl -o - '$1' | lame --quiet -r -s 24 --bitwidth 16 -b 56 - '$2'"
}
echo "== 1. CPU seconds per audio second of a fast run, MIDI to MP3 format 1 (56 kbps 24 kHz stereo)"
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\4\0\377\57\0' >"$work/empty.mid"
for ((r = 1; r <= reps; r++)); do
  mkdir -p "$work/ours"
  files=()
  for f in "${long_files[@]}"; do files+=("$real/$f.mid"); done
  "$tool" convert 1 "$work/ours" "${files[@]}" >"$work/ours.txt"
  record sfload_cpu "$(grep '^sfload' "$work/ours.txt" | value cpu_s)"
  record sfload_wall "$(grep '^sfload' "$work/ours.txt" | value wall_s)"
  for f in "${long_files[@]}"; do
    line=$(grep "file=$f.mid " "$work/ours.txt")
    record "audio:$f" "$(echo "$line" | value audio_s)"
    record "ours:$f" "$(echo "$line" | value cpu_s)"
    record "fluid:$f" "$(cpu bash -c "$(peer_fluid "$real/$f.mid" "$work/fs.mp3")")"
    record "timid:$f" "$(cpu bash -c "$(peer_timid "$real/$f.mid" "$work/tm.mp3")")"
    if [ -x "$converter" ]; then
      record "cli:$f" "$(cpu "$converter" -q -j 1 -f 1 --soundfont "$soundfont" -o "$work/cli.mp3" "$real/$f.mid")"
    fi
  done
  # Each peer's start-up (loading its instruments) on an empty song.
  record fluid_startup "$(cpu bash -c "$(peer_fluid "$work/empty.mid" "$work/e.mp3")")"
  record timid_startup "$(cpu bash -c "$(peer_timid "$work/empty.mid" "$work/e.mp3")")"
  rm -f "$work"/*.mp3
done
fluid0=$(recorded fluid_startup)
timid0=$(recorded timid_startup)
sf0=$(recorded sfload_cpu)
printf '%-40s %6s | %-14s | %-14s | %-15s | %-15s | %s\n' "file" "audio s" "ours card" "ours + SF load" "fluidsynth|lame" "timidity|lame" "ratios to the best peer"
for f in "${long_files[@]}"; do
  a=$(recorded "audio:$f"); o=$(recorded "ours:$f"); fl=$(recorded "fluid:$f"); tm=$(recorded "timid:$f")
  o1=$(calc %.4f "$o + $sf0")
  best=$(calc %.4f "($fl < $tm) ? $fl : $tm")
  record ratio_card "$(calc %.3f "$o / $best")"; record ratio_whole "$(calc %.3f "$o1 / $best")"
  record best_per_s "$(calc %.6f "$best / $a")"
  extra=""
  if [ -x "$converter" ]; then
    c=$(recorded "cli:$f"); record ratio_cli "$(calc %.3f "$c / $best")"
    extra=", velmora-convert -j 1 $(calc %.2f "$c") s ($(calc %.3f "$c / $best"))"
  fi
  printf '%-40s %6.1f | %5.2f (%.4f) | %5.2f (%.4f) | %5.2f (%.4f) | %5.2f (%.4f) | card %s, with load %s%s\n' "$f" "$a" \
    "$o" "$(calc %.6f "$o / $a")" "$o1" "$(calc %.6f "$o1 / $a")" "$fl" "$(calc %.6f "$fl / $a")" "$tm" "$(calc %.6f "$tm / $a")" \
    "$(calc %.3f "$o / $best")" "$(calc %.3f "$o1 / $best")" "$extra"
done
echo "(CPU s = user + sys, median of $reps; in brackets CPU s per audio s. \"ours card\": the program's card,"
echo " synthesizer at 24 kHz, sequencer and recorder on the manual clock, SoundFont load excluded; \"with load\" adds"
echo " the load ($(calc %.2f "$sf0") s CPU). Peers include their start-up: fluidsynth $(calc %.2f "$fluid0") s, timidity $(calc %.2f "$timid0") s CPU on an empty song.)"
echo "median ratio ours/best peer: card $(recorded ratio_card), with the SoundFont load $(recorded ratio_whole)$( [ -x "$converter" ] && echo ", velmora-convert -j 1 $(recorded ratio_cli)"); goal <= 1.0"
echo

# --- 2. A batch on two cores: velmora-convert -j 2 against the peers two at a time
# batch_figures CLASS LABEL PAIR...: 8 files into 4 targets (each PAIR is
# "long.mid:short.mid", paths), the peers and ours, with their figures.
batch_figures() {
  local class=$1 label=$2; shift 2
  : >"$work/batch.list"; : >"$work/batch.peer"
  for pair in "$@"; do
    local t; t=$(basename "${pair%%:*}" .mid)
    for m in ${pair//:/ }; do echo "$m -> $work/batch/$t.mp3" >>"$work/batch.list"; done
    echo "$work/batch/$t.mp3 ${pair%%:*} ${pair##*:}" >>"$work/batch.peer"
  done
  for ((r = 1; r <= reps; r++)); do
    for who in fluid timid; do
      rm -rf "$work/batch"; mkdir -p "$work/batch"
      line=$("$tool" cpu bash -c "$(peer_batch $who)")
      record "bwall:$class:$who" "$(echo "$line" | value wall_s)"; record "bcpu:$class:$who" "$(echo "$line" | value cpu_s)"
    done
    # j1, j2: as a user runs it, normalised; j2off: like the peers, the
    # level left as it is (--loudness off).
    for run in j1 j2 j2off; do
      rm -rf "$work/batch"; mkdir -p "$work/batch"
      case $run in j1) args=(-j 1);; j2) args=(-j 2);; j2off) args=(-j 2 --loudness off);; esac
      line=$("$tool" cpu "$converter" -q "${args[@]}" -f 1 --soundfont "$soundfont" --list "$work/batch.list")
      record "bwall:$class:$run" "$(echo "$line" | value wall_s)"; record "bcpu:$class:$run" "$(echo "$line" | value cpu_s)"
      record "brss:$class:$run" "$(echo "$line" | value maxrss_kib)"
      [ "$(echo "$line" | value status)" = 0 ] || echo "velmora-convert ${args[*]} failed on the $class batch" >&2
    done
  done
  local bf bt b2 b2off bestw cores
  bf=$(recorded "bwall:$class:fluid"); bt=$(recorded "bwall:$class:timid")
  b2=$(recorded "bwall:$class:j2"); b2off=$(recorded "bwall:$class:j2off")
  bestw=$(calc %.3f "($bf < $bt) ? $bf : $bt")
  echo "-- $label"
  printf '%-36s | %8s | %8s\n' "" "wall s" "CPU s"
  for who in fluid timid j1 j2 j2off; do
    case $who in
      fluid) n="fluidsynth | lame, xargs -P 2";; timid) n="timidity | lame, xargs -P 2";;
      j1) n="velmora-convert -j 1";; j2) n="velmora-convert -j 2";; j2off) n="velmora-convert -j 2 --loudness off";;
    esac
    printf '%-36s | %8.2f | %8.2f\n' "$n" "$(recorded "bwall:$class:$who")" "$(recorded "bcpu:$class:$who")"
  done
  echo "velmora-convert -j 2 is $(calc %.2f "$bestw / $b2") x as fast as the fastest peer by wall time (median of $reps); goal >= 1.5"
  echo "with --loudness off (no normalisation, as the peers): $(calc %.2f "$bestw / $b2off") x"
  echo "normalisation's extra CPU over --loudness off: $(calc %.0f "100 * ($(recorded "bcpu:$class:j2") / $(recorded "bcpu:$class:j2off") - 1)") %"
  # What the CPU each run took allows: even spread perfectly over every core
  # it cannot finish sooner than its CPU seconds over the cores.
  cores=$(nproc)
  echo "at most, from the CPU each took over $cores cores: -j 2 $(calc %.2f "$bestw * $cores / $(recorded "bcpu:$class:j2")") x," \
       "--loudness off $(calc %.2f "$bestw * $cores / $(recorded "bcpu:$class:j2off")") x;" \
       "1.5 x needs at most $(calc %.1f "$bestw / 1.5 * $cores") CPU s"
}
# One peer job per target: its two files rendered one after the other into one LAME.
peer_batch() { # fluid|timid
  local render
  if [ "$1" = fluid ]; then render="fluidsynth -ni -F - -T raw -r 24000 $soundfont \"\$m\""; else render="timidity -s 24000 -OrS1sl -o - \"\$m\""; fi
  echo "xargs -P 2 -L 1 bash -c 'out=\$0; for m in \"\$@\"; do $render 2>/dev/null; done | lame --quiet -r -s 24 --bitwidth 16 -b 56 - \"\$out\"' <'$work/batch.peer'"
}
if [ -x "$converter" ]; then
  echo "== 2. A batch of 8 files into 4 targets, format 1, two at a time (wall time)"
  batch_figures piano "piano and orchestra, each with a short file" \
    "$real/mutopia__the-entertainer.mid:$real/jazzsoft__test-c-major-scale.mid" \
    "$real/tonejs__bach_846.mid:$real/jazzsoft__test-karaoke-kar.mid" \
    "$real/tonejs__debussy_passepied.mid:$real/jazzsoft__test-2-tracks-type-2.mid" \
    "$real/tonejs__bartok_concerto_for_orchestra_1.mid:$real/openjdk__MidiSMPTE_30fps.mid"
  ensemble=$(dirname "$real")/ensemble
  batch_figures ensemble "ensemble: multi-instrument game music with drums" \
    "$ensemble/openmsx__keep_on_rolling.mid:$ensemble/openmsx__city_blues_redfarn.mid" \
    "$ensemble/openmsx__relax_song.mid:$ensemble/openmsx__tttheme2.mid" \
    "$ensemble/openmsx__the_fast_route.mid:$ensemble/openmsx__busy_schedule.mid" \
    "$ensemble/openmsx__careless_perc_redfarn.mid:$ensemble/openmsx__modern_motion.mid"
  dense=$(dirname "$real")/dense
  batch_figures dense "dense: band arrangements with drums on 10 to 16 channels" \
    "$dense/freedoom__map32_black_mountain.mid:$dense/freedoom__e4m2_fight_harder.mid" \
    "$dense/freedoom__map25_i_sought_wisdom_in_the_chalice.mid:$dense/freedoom__e3m1_intrare_in_infernum.mid" \
    "$dense/freedoom__dm17_panic.mid:$dense/freedoom__e1m1_steel_and_brass.mid" \
    "$dense/freedoom__e2m5_reminiscence.mid:$dense/freedoom__map20_wrath_of_horizon.mid"
  echo "goals on the ensemble batch: -j 2 >= 1.0 x, --loudness off >= 1.15 x, normalisation's extra CPU <= 10 %"
  echo
  echo "== 3. Peak memory of velmora-convert on the batch"
  m1=$(recorded brss:piano:j1); m2=$(recorded brss:piano:j2)
  echo "-j 1: $(calc %.1f "$m1 / 1024") MiB, -j 2: $(calc %.1f "$m2 / 1024") MiB (peak RSS from wait4): -j 2 / -j 1 = $(calc %.2f "$m2 / $m1"); goal <= 1.3"
else
  echo "== 2. A batch of 8 files into 4 targets"
  echo "(velmora-convert is not built here yet: no batch figures)"
  echo
  echo "== 3. Peak memory of velmora-convert on the batch"
  echo "(velmora-convert is not built here yet)"
fi
echo

# --- 4. The whole program's CPU during a real-time run in the window
echo "== 4. CPU of the whole program during a real-time conversion in the window (format 1, $rt_seconds s of $rt_file)"
display=""
for d in $(seq 90 140); do
  if [ ! -e "/tmp/.X$d-lock" ] && [ ! -e "/tmp/.X11-unix/X$d" ]; then display=":$d"; break; fi
done
[ -n "$display" ] || { echo "No free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
# A private sound server with a null sink, so the mix goes to "speakers" as on a desktop.
pulse_dir=$work/pulse
sh tests/backends/pulse-fixture.sh start "$pulse_dir"
pulse_started=1
PULSE_SERVER=unix:$pulse_dir/native DISPLAY=$display QT_QPA_PLATFORM=xcb \
  "$tool" realtime "$rt_seconds" "$work/rt.mp3" "$real/$rt_file.mid" >"$work/rt.txt"
rt=$(grep '^realtime' "$work/rt.txt")
rt_cpu=$(echo "$rt" | value cpu_s); rt_audio=$(echo "$rt" | value audio_s)
rt_per_s=$(calc %.5f "$rt_cpu / $rt_audio")
best_rt=$(calc %.5f "$(recorded "fluid:$rt_file") / $(recorded "audio:$rt_file")")
tm_rt=$(calc %.5f "$(recorded "timid:$rt_file") / $(recorded "audio:$rt_file")")
best_rt=$(calc %.5f "($best_rt < $tm_rt) ? $best_rt : $tm_rt")
echo "ours ($(echo "$rt" | value synth)): $(calc %.2f "$rt_cpu") CPU s over $(calc %.1f "$rt_audio") s: $rt_per_s CPU s per audio s; best peer pipeline on the whole file: $best_rt"
echo "by thread: $(grep '^thread' "$work/rt.txt" | sed 's/^thread name=//; s/ cpu_s=/ /' | awk '$2 >= 0.01 { printf "%s %.2f s, ", $1, $2 }')"
echo "ours / best peer: $(calc %.2f "$rt_per_s / $best_rt"); goal <= 1.5"
sh tests/backends/pulse-fixture.sh stop "$pulse_dir"; pulse_started=0
echo

# --- 5. Save time and peak memory after long recordings ----------------------
echo "== 5. Save time and peak memory (format 1, silence recorded on the manual clock, one process per run)"
printf '%-9s | %-10s | %-22s | %-20s | %s\n' "minutes" "save s" "peak RSS MiB after" "growth while recording" "MP3 MiB"
for m in "${save_minutes[@]}"; do
  for ((r = 1; r <= reps; r++)); do
    line=$("$tool" save 1 "$m" "$work/save.mp3" | grep '^save')
    before=$(echo "$line" | value hwm_before_kib); after=$(echo "$line" | value hwm_after_kib)
    record "save:$m" "$(echo "$line" | value save_s)"
    record "hwm:$m" "$after"
    record "growth:$m" "$((after - before))"
    record "bytes:$m" "$(echo "$line" | value bytes)"
    rm -f "$work/save.mp3"
  done
  printf '%-9s | %-10.3f | %-22.1f | %-20.1f | %.1f\n' "$m" "$(recorded "save:$m")" \
    "$(calc %.1f "$(recorded "hwm:$m") / 1024")" "$(calc %.1f "$(recorded "growth:$m") / 1024")" \
    "$(calc %.1f "$(recorded "bytes:$m") / 1048576")"
done
echo "(median of $reps; peak RSS = VmHWM, growth = VmHWM after saving - VmHWM with the SoundFont loaded)"
echo "goal: Save <= 0.2 s and flat memory"
echo

# --- 6. Silence at the joins of one target ----------------------------------
echo "== 6. Silence added at each join of consecutive entries into one target (real window, manual clock)"
join_files=(jazzsoft__test-c-major-scale jazzsoft__test-2-tracks-type-2 jazzsoft__test-all-gm-percussion
            jazzsoft__test-karaoke-kar fluidsynth__1424 openjdk__MidiSMPTE_30fps)
files=()
for f in "${join_files[@]}"; do files+=("$real/$f.mid"); done
one=$("$tool" join "$work/one.mp3" "${files[0]}" | grep '^join')
all=$("$tool" join "$work/all.mp3" "${files[@]}" | grep '^join')
n=${#files[@]}
extra_one=$(echo "$one" | value extra_ms); extra_all=$(echo "$all" | value extra_ms)
per_join=$(calc %.2f "($extra_all - $extra_one) / ($n - 1)")
block_ms=$(calc %.4f "256 * 1000 / 24000")
echo "$n files, sum of lengths with their tails $(calc %.1f "$(echo "$all" | value sum_ms)") ms, decoded MP3 $(calc %.1f "$(echo "$all" | value decoded_ms)") ms: $(calc %.1f "$extra_all") ms extra"
echo "one file alone: $(calc %.1f "$extra_one") ms extra (start and end of a run, not a join)"
echo "per join: $per_join ms = $(calc %.2f "$per_join / $block_ms") blocks of 256 frames at the run's 24 kHz ($block_ms ms)"
echo "goal: <= one block per join"
echo

# --- 7. Time to the window shown ---------------------------------------------
echo "== 7. Time from start to the window shown (velmora under Xvfb, SoundFont loading in the background)"
# From process start to the window mapped, as the X server reports it.
shown_after() { DISPLAY=$display QT_QPA_PLATFORM=xcb "$tool" shown Velmora "$program" | value s; }
cold=$(shown_after)
for ((r = 1; r <= warm; r++)); do record shown "$(shown_after)"; done
echo "first run: $(calc %.3f "$cold") s; warm runs: $(awk '$1 == "shown" { printf "%.3f ", $2 }' "$results")s"
echo "median warm: $(calc %.3f "$(recorded shown)") s (from process start to the window mapped)"
echo "goal: <= 0.5 s warm"
kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
echo

# --- 8. Conversion speed per format ------------------------------------------
echo "== 8. Conversion speed on the manual clock (play + record + save), times faster than real time"
names=("" "56 kbps 24 kHz stereo" "56 kbps 16 kHz stereo" "32 kbps 16 kHz stereo" "32 kbps 24 kHz mono")
files=()
for f in "${rate_files[@]}"; do files+=("$real/$f.mid"); done
for format in 1 2 3 4; do
  mkdir -p "$work/rate"
  "$tool" convert "$format" "$work/rate" "${files[@]}" >"$work/rate.txt"
  audio=$(grep '^convert' "$work/rate.txt" | while read -r l; do echo "$l" | value audio_s; done | awk '{ s += $1 } END { print s }')
  wall=$(grep '^convert' "$work/rate.txt" | while read -r l; do echo "$l" | value wall_s; done | awk '{ s += $1 } END { print s }')
  cpus=$(grep '^convert' "$work/rate.txt" | while read -r l; do echo "$l" | value cpu_s; done | awk '{ s += $1 } END { print s }')
  rate=$(calc %.1f "$audio / $wall")
  printf 'format %d (%s): %.0f s of music in %.1f s wall, %.1f s CPU: %sx real time (%sx per CPU second); a 10-minute list in %.1f s\n' \
    "$format" "${names[$format]}" "$audio" "$wall" "$cpus" "$rate" "$(calc %.1f "$audio / $cpus")" "$(calc %.1f "600 / $rate")"
  rm -rf "$work/rate"
done
echo "(${rate_files[*]}; one run each, SoundFont load excluded)"
echo

# --- 9. Reading lengths for a list of files -----------------------------------
echo "== 9. Reading lengths, damage and cuts without the events (what a dry run's report needs)"
line=$("$tool" lengths 5 "$real"/*.mid)
printf 'the %s real files, read over and over for 5 s: %.0f files/s (%.0f per CPU second); reading whole songs %.0f files/s (%.0f per CPU second)\n' \
  "$(echo "$line" | value files)" "$(echo "$line" | value info_files_per_s)" "$(echo "$line" | value info_files_per_cpu_s)" \
  "$(echo "$line" | value song_files_per_s)" "$(echo "$line" | value song_files_per_cpu_s)"
echo "goal: thousands of files per second"
echo
# --- 10. Collections on many machines ----------------------------------------
if [ -x "$converter" ]; then
  bash scripts/install-deps.sh jq mpg123 time
  bash bench/cluster-bench.sh "$converter" "$(dirname "$real")" /usr/share/sounds/sf2/TimGM6mb.sf2 "$( [ $quick -eq 1 ] && echo 5 || echo 20)"
fi

# --- 11. Stems beside the target: their CPU over the target alone -------------
if [ -x "$converter" ]; then
  echo "== 11. Stems of a 16-channel file (one per MIDI channel, same pass): CPU with --stems over without"
  stem_file=$real/tonejs__bartok_concerto_for_orchestra_1.mid
  [ $quick -eq 1 ] && stem_file=$real/tonejs__bach_846.mid
  for codec in flac mp3; do
    for run in $(seq "$reps"); do
      for stems in "" --stems; do
        rm -rf "$work/stem.$codec" "$work/stem.$codec.stems"
        record "stemcpu:$codec$stems" "$(cpu "$converter" -q -j 1 -f 1 --loudness off --soundfont "$soundfont" $stems \
          -o "$work/stem.$codec" "$stem_file")"
      done
    done
    printf '%s, --loudness off: %.1f s CPU alone, %.1f s with %d stems: %sx (goal <= 1.5x)\n' "$codec" \
      "$(recorded "stemcpu:$codec")" "$(recorded "stemcpu:$codec--stems")" "$(ls "$work/stem.$codec.stems" | wc -l)" \
      "$(calc %.2f "$(recorded "stemcpu:$codec--stems") / $(recorded "stemcpu:$codec")")"
  done
  echo "($(basename "$stem_file"); format 1; median of $reps; SoundFont load included)"
  echo
fi

# --- 12. WAV, FLAC and Opus against the per-file commands -------------------
if [ -x "$converter" ]; then
  bash scripts/install-deps.sh opus-tools
  ensemble_dir=$(dirname "$real")/ensemble
  piano_files=("${long_files[@]:0:3}")
  ensemble_files=("$ensemble_dir"/*.mid)
  [ $quick -eq 1 ] && ensemble_files=("${ensemble_files[@]:0:2}")
  dense_files=("$(dirname "$real")/dense"/*.mid)
  [ $quick -eq 1 ] && dense_files=("${dense_files[@]:0:2}")
  for f in "${piano_files[@]}"; do realpath "$real/$f.mid"; done >"$work/piano.list"
  for f in "${ensemble_files[@]}"; do realpath "$f"; done >"$work/ensemble.list"
  for f in "${dense_files[@]}"; do realpath "$f"; done >"$work/dense.list"
  bash bench/codec-bench.sh "$tool" "$converter" "$soundfont" "$reps" "$work/piano.list" "$work/ensemble.list" "$work/dense.list"
  echo
fi

# --- 13. Multi-instrument music: one long file, short pieces, start-up -------
if [ -x "$converter" ]; then
  bash bench/ensemble-bench.sh "$tool" "$converter" "$soundfont" "$reps" \
    "$(dirname "$real")/ensemble/openmsx__keep_on_rolling.mid" "$real/tonejs__bach_846.mid" \
    "$(dirname "$real")/dense/freedoom__map25_i_sought_wisdom_in_the_chalice.mid"
fi

# --- 14. Loudness and limiting at the start-up level, per class --------------
if [ -x "$converter" ]; then
  classes=(piano="$real/tonejs__bach_846.mid" piano="$real/mutopia__the-entertainer.mid"
           piano="$real/tonejs__debussy_passepied.mid")
  if [ $quick -eq 1 ]; then
    for f in "${ensemble_files[@]}"; do classes+=(ensemble="$f"); done
    for f in "${dense_files[@]}"; do classes+=(dense="$f"); done
  else
    classes+=(ensemble="$(dirname "$real")/ensemble" dense="$(dirname "$real")/dense")
  fi
  echo
  echo "== 14. Loudness and limiting at the start-up level, per class (bench/limiting.py)"
  python3 bench/limiting.py --jobs 2 --together ensemble+dense --soundfont "$soundfont" "$converter" "${classes[@]}"
  echo "goal at the start-up level: dense music seldom limited (median gain reduction <= 0.5 dB), start-up loudness" \
       "-18 +- 2 LUFS as the median of the ensemble and dense files together"
  echo
fi

# --- 15. Our own synthesizer against fluidsynth -F and TinySoundFont -------
# Section 12's lists of piano, ensemble and dense files.
if [ -x "$converter" ]; then
  bash bench/synth-bench.sh "$tool" "$converter" "$soundfont" "$reps" "$work/piano.list" "$work/ensemble.list" "$work/dense.list"
fi

# --- 16. A data set on two cores: tracks per hour ----------------------------
if [ -x "$converter" ] && "$converter" --help | grep -q -- --dataset; then
  bash scripts/install-deps.sh flac jq
  echo "== 16. A data set on two cores (taskset -c 0,1): tracks per hour, mix and a stem per instrument (bench/dataset-bench.sh)"
  ensemble_dir=$(dirname "$real")/ensemble dense_dir=$(dirname "$real")/dense
  if [ $quick -eq 1 ]; then
    set_ensemble=("$ensemble_dir"/openmsx__{city_blues_redfarn,tttheme2,the_fast_route}.mid)
    set_dense=("$dense_dir"/freedoom__{e1m1_steel_and_brass,dm22_red_foot}.mid)
  else
    set_ensemble=("$ensemble_dir"/*.mid)
    set_dense=("$dense_dir"/*.mid)
  fi
  BENCH_CORES=0,1 bash bench/dataset-bench.sh "$tool" "$converter" "$soundfont" 1 ensemble "${set_ensemble[@]}"
  BENCH_CORES=0,1 bash bench/dataset-bench.sh "$tool" "$converter" "$soundfont" 1 dense "${set_dense[@]}"
  echo
fi

echo "load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the end; the run took $(( $(date +%s) - bench_start )) s"

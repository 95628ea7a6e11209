#!/usr/bin/env bash
# Runs every benchmark once and prints the figures: medians over a few
# repetitions, and ratios against peer programs measured in the same run.
# Nothing here passes or fails; the goals are printed beside the figures.
#
#   bash scripts/bench.sh           the full run (about 15 minutes on 2 cores)
#   bash scripts/bench.sh --quick   one repetition, fewer files (about 3 minutes)
#
# Environment: BENCH_BUILD_DIR (default build/bench), VELMORA_MIDI_DIR
# (default tests/midi: the real MIDI files are in its real/ folder).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: bash scripts/bench.sh [--quick]" >&2; exit 2 ;;
esac

build=${BENCH_BUILD_DIR:-$repo/build/bench}
real=${VELMORA_MIDI_DIR:-$repo/tests/midi}/real
soundfont=/usr/share/sounds/sf2/default-GM.sf2
bench_start=$(date +%s)

# --- what the run needs -----------------------------------------------------
# The peers, and what the tool that times the window needs.
bash scripts/install-deps.sh fluidsynth lame timidity libxcb1-dev
for f in "$real/mutopia__the-entertainer.mid" "$soundfont"; do
  [ -e "$f" ] || { echo "Missing $f (set VELMORA_MIDI_DIR to the folder holding real/)" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCH=ON >/dev/null
cmake --build "$build" --target velmora velmora_bench velmora_templates -- -j2 >/dev/null
tool=$build/bin/velmora_bench
program=$build/bin/velmora

work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Qt wants a private runtime folder; without one it warns on every start.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/runtime}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# --- helpers ----------------------------------------------------------------
# value KEY < line: the value of KEY=... in a "<what> key=value ..." line.
value() { tr ' ' '\n' | sed -n "s/^$1=//p" | head -n1; }
# median < numbers, one per line.
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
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
else
  reps=3; warm=5; save_minutes=(1 10 60)
  long_files=(mutopia__the-entertainer tonejs__bach_846 tonejs__debussy_passepied tonejs__bartok_concerto_for_orchestra_1)
  rate_files=(mutopia__the-entertainer tonejs__bach_846)
fi

echo "== Velmora benchmarks $( [ $quick -eq 1 ] && echo '(quick)' )"
echo "date:     $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine:  $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "system:   $(. /etc/os-release; echo "$PRETTY_NAME"), kernel $(uname -r), FluidSynth $(fluidsynth --version 2>/dev/null | sed -n 's/^FluidSynth runtime version //p'), LAME $(lame --version 2>/dev/null | sed -n '1s/.*version \([0-9.]*\).*/\1/p')"
echo "load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at start"
echo "build:    RelWithDebInfo, $build"
echo

# --- 1. CPU per audio second: ours against FluidSynth and TiMidity++ + LAME -----
echo "== 1. CPU seconds per audio second, play + record to MP3 format 1 (56 kbps 24 kHz stereo)"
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
    record "ourswall:$f" "$(echo "$line" | value wall_s)"

    fs=$(cpu fluidsynth -F "$work/fs.wav" -r 48000 -ni "$soundfont" "$real/$f.mid")
    lm=$(cpu lame --quiet -b 56 --resample 24 "$work/fs.wav" "$work/fs.mp3")
    record "fluid:$f" "$(calc %.4f "$fs + $lm")"
    tm=$(cpu timidity -Ow -s 48000 -o "$work/tm.wav" "$real/$f.mid")
    lm=$(cpu lame --quiet -b 56 --resample 24 "$work/tm.wav" "$work/tm.mp3")
    record "timid:$f" "$(calc %.4f "$tm + $lm")"
  done
  # Each peer's start-up (its SoundFont or patch set) on an empty song.
  record fluid_startup "$(cpu fluidsynth -F "$work/e.wav" -r 48000 -ni "$soundfont" "$work/empty.mid")"
  record timid_startup "$(cpu timidity -Ow -s 48000 -o "$work/e.wav" "$work/empty.mid")"
  rm -f "$work"/*.wav "$work"/*.mp3
done
fluid0=$(recorded fluid_startup)
timid0=$(recorded timid_startup)
printf '%-44s %7s | %-13s | %-13s | %-13s | %s\n' "file" "audio s" "ours CPU s" "fluidsynth+lame" "timidity+lame" "ours/best peer (peer without start-up)"
for f in "${long_files[@]}"; do
  a=$(recorded "audio:$f"); o=$(recorded "ours:$f"); fl=$(recorded "fluid:$f"); tm=$(recorded "timid:$f")
  best=$(calc %.4f "($fl < $tm) ? $fl : $tm")
  best0=$(calc %.4f "($fl - $fluid0 < $tm - $timid0) ? $fl - $fluid0 : $tm - $timid0")
  ratio=$(calc %.3f "$o / $best"); ratio0=$(calc %.3f "$o / $best0")
  record ratio "$ratio"; record ratio0 "$ratio0"
  printf '%-44s %7.1f | %5.2f (%.4f) | %5.2f (%.4f) | %5.2f (%.4f) | %s (%s)\n' "$f" "$a" \
    "$o" "$(calc %.6f "$o / $a")" "$fl" "$(calc %.6f "$fl / $a")" "$tm" "$(calc %.6f "$tm / $a")" "$ratio" "$ratio0"
done
echo "(CPU s = user + sys, median of $reps; in brackets CPU s per audio s. Peers include their start-up:"
echo " fluidsynth $(calc %.2f "$fluid0") s, timidity $(calc %.2f "$timid0") s CPU on an empty song; ours excludes its SoundFont load.)"
echo "our SoundFont load (default-GM.sf2): $(calc %.2f "$(recorded sfload_cpu)") s CPU, $(calc %.2f "$(recorded sfload_wall)") s wall (median)"
echo "median ratio ours/best peer: $(recorded ratio) (against the peer without its start-up: $(recorded ratio0)); goal <= 1.2"
echo

# --- 2. Save time and peak memory after long recordings ----------------------
echo "== 2. Save time and peak memory (format 1, silence recorded on the manual clock, one process per run)"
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

# --- 3. Silence at the joins of one target ----------------------------------
echo "== 3. Silence added at each join of consecutive entries into one target (real window, manual clock)"
join_files=(jazzsoft__test-c-major-scale jazzsoft__test-2-tracks-type-2 jazzsoft__test-all-gm-percussion
            jazzsoft__test-karaoke-kar fluidsynth__1424 openjdk__MidiSMPTE_30fps)
files=()
for f in "${join_files[@]}"; do files+=("$real/$f.mid"); done
one=$("$tool" join "$work/one.mp3" "${files[0]}" | grep '^join')
all=$("$tool" join "$work/all.mp3" "${files[@]}" | grep '^join')
n=${#files[@]}
extra_one=$(echo "$one" | value extra_ms); extra_all=$(echo "$all" | value extra_ms)
per_join=$(calc %.2f "($extra_all - $extra_one) / ($n - 1)")
block_ms=$(calc %.4f "256 * 1000 / 48000")
echo "$n files, sum of lengths with their tails $(calc %.1f "$(echo "$all" | value sum_ms)") ms, decoded MP3 $(calc %.1f "$(echo "$all" | value decoded_ms)") ms: $(calc %.1f "$extra_all") ms extra"
echo "one file alone: $(calc %.1f "$extra_one") ms extra (start and end of a run, not a join)"
echo "per join: $per_join ms = $(calc %.2f "$per_join / $block_ms") blocks of 256 frames at 48 kHz ($block_ms ms)"
echo "goal: <= one block per join"
echo

# --- 4. Time to the window shown ---------------------------------------------
echo "== 4. Time from start to the window shown (velmora under Xvfb, SoundFont loading in the background)"
display=""
for d in $(seq 90 140); do
  if [ ! -e "/tmp/.X$d-lock" ] && [ ! -e "/tmp/.X11-unix/X$d" ]; then display=":$d"; break; fi
done
[ -n "$display" ] || { echo "No free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
# From process start to the window mapped, as the X server reports it.
shown_after() { DISPLAY=$display QT_QPA_PLATFORM=xcb "$tool" shown Velmora "$program" | value s; }
cold=$(shown_after)
for ((r = 1; r <= warm; r++)); do record shown "$(shown_after)"; done
echo "first run: $(calc %.3f "$cold") s; warm runs: $(awk '$1 == "shown" { printf "%.3f ", $2 }' "$results")s"
echo "median warm: $(calc %.3f "$(recorded shown)") s (from process start to the window mapped)"
echo "goal: <= 0.5 s warm"
kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
echo

# --- 5. Conversion speed per format ------------------------------------------
echo "== 5. Conversion speed on the manual clock (play + record + save), times faster than real time"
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

echo "load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the end; the run took $(( $(date +%s) - bench_start )) s"

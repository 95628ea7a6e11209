#!/usr/bin/env bash
# Builds the libFuzzer targets for the MIDI reader and the template wave
# reader with clang in build/fuzz and runs each in turn.
#   scripts/fuzz.sh [seconds-per-target] [midi|template]
# (seconds default 1800, 0 only reports; without a second argument both
# targets run, with one only that target)
# Findings (crash-*, timeout-*, slow-unit-*, oom-*) land in
# build/fuzz/artifacts/<target>/; the growing corpora in build/fuzz/corpus/
# are kept between runs. One job, one worker: the machine is shared.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-1800}
only=${2:-}
case "$only" in
    ""|midi|template) ;;
    *) echo "usage: $0 [seconds] [midi|template]" >&2; exit 2 ;;
esac
wanted() { [ -z "$only" ] || [ "$only" = "$1" ]; }
build=$root/build/fuzz

# clang with libFuzzer, and the coverage tools for the report at the end.
bash scripts/install-deps.sh clang libclang-rt-14-dev llvm

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZERS=ON >/dev/null
targets=()
wanted midi && targets+=(midi_fuzzer)
wanted template && targets+=(template_fuzzer velmora_templates)
cmake --build "$build" --target "${targets[@]}"

# Template seeds: the four generated templates and a few hand-made headers.
if wanted template; then
    mkdir -p "$build/seeds/template"
    cp "$build"/bin/[1-4].wav codec/fuzz/seeds/*.wav "$build/seeds/template/"
fi

# MIDI seeds: the repository's real and broken files and a few RIFF RMID wrappers.
midi_seeds=("$root/midi/fuzz/seeds")
midi_seeds+=("$root/tests/midi/real" "$root/tests/midi/malformed")
[ -d tests/regression/inputs/midi ] && midi_seeds+=("$root"/tests/regression/inputs/midi)
template_seeds=("$build/seeds/template")
[ -d tests/regression/inputs/template ] && template_seeds+=("$root"/tests/regression/inputs/template)

# run <target> <max_len> <dict> <seed dirs...>
run() {
    local target=$1 max_len=$2 dict=$3
    shift 3
    local corpus=$build/corpus/$target artifacts=$build/artifacts/$target logs=$build/logs/$target
    mkdir -p "$corpus" "$artifacts" "$logs"
    echo "== $target: $seconds s, log in $logs/fuzz-0.log"
    # -jobs=1 puts the fuzzing in one child whose output goes to fuzz-0.log
    # in the current folder; a finding ends the run.
    (cd "$logs" && "$build/bin/$target" -jobs=1 -workers=1 -max_total_time="$seconds" \
        -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -report_slow_units=2 \
        -dict="$dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "$corpus" "$@" >/dev/null 2>&1) || true
}

summary() {
    local target=$1 log=$build/logs/$1/fuzz-0.log
    local execs cov files bytes findings
    execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
    cov=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [^ ]+' || true)
    files=$(find "$build/corpus/$target" -type f | wc -l)
    bytes=$(du -sb "$build/corpus/$target" | cut -f1)
    findings=$(find "$build/artifacts/$target" -type f | wc -l)
    echo "$target: executions ${execs:-?}, ${cov:-cov: ?} (units/size in memory), corpus folder $files files ($bytes bytes), findings $findings"
    find "$build/artifacts/$target" -type f -printf '  %p\n'
}

[ "$seconds" -gt 0 ] && wanted midi && run midi_fuzzer $((256 * 1024)) "$root"/midi/fuzz/midi.dict "${midi_seeds[@]}"
[ "$seconds" -gt 0 ] && wanted template && run template_fuzzer 4096 "$root"/codec/fuzz/wave.dict "${template_seeds[@]}"

# Line coverage of the parser sources reached by each final corpus: the
# fuzzer entry rebuilt with source-based coverage, run once over the corpus.
# line_coverage <target> <entry> <files to report> <more sources...>
line_coverage() {
    local target=$1 harness=$2 report=$3
    shift 3
    local out=$build/linecov/$target
    mkdir -p "$out"
    clang++ -std=c++20 -O1 -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping \
        -I"$root" "$harness" $report "$@" -o "$out/$target"
    rm -f "$out"/*.profraw
    (cd "$out" && LLVM_PROFILE_FILE="$out/run.profraw" "./$target" -runs=0 "$build/corpus/$target" >/dev/null 2>&1)
    llvm-profdata merge -o "$out/run.profdata" "$out/run.profraw"
    llvm-cov report "$out/$target" -instr-profile="$out/run.profdata" $report \
        | awk -v t="$target" 'NR > 2 && NF > 10 { printf "  %s %s: lines %s, branches %s\n", t, $1, $10, $13 }'
}

echo
wanted midi && summary midi_fuzzer
wanted template && summary template_fuzzer
echo "Line coverage of the parsers by the final corpora:"
wanted midi && line_coverage midi_fuzzer midi/fuzz/MidiFileFuzzer.cpp \
    "midi/EventList.cpp midi/MidiFile.cpp midi/SmfContainer.cpp midi/TempoMap.cpp midi/TrackReader.cpp" \
    midi/MidiText.cpp
wanted template && line_coverage template_fuzzer codec/fuzz/TemplateFormatFuzzer.cpp \
    "codec/WaveFormat.cpp codec/MpegAudio.cpp" base/FileDescriptor.cpp
true  # a target left out is no failure

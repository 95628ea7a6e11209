#!/usr/bin/env bash
# Kills a converter (SIGKILL) in the middle of a batch, then runs it again
# with --skip-existing: every target is complete and decodes to its length,
# nothing half-written is left beside the targets or in TMPDIR. ROUNDS
# times over (the benchmark runs 20); prints one line per round and a total.
#
# Each round is paced by the converter's progress alone, never by the clock:
# the list's last target reads its song from a named pipe that the first
# run is never given, so that run is still busy when the report shows the
# round's share of targets written, however fast the machine; the second
# run is fed the song and converts it with the rest.
#
#   crash-restart-test.sh CONVERTER MIDI_DIR SOUNDFONT [ROUNDS] [TARGETS]
set -euo pipefail
converter=$1 midi=$2 soundfont=$3 rounds=${4:-3} count=${5:-20}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cluster-kit.sh"
for tool in jq mpg123; do
  command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps.sh installs it"
done

work=$(mktemp -d /tmp/velmora-crash.XXXXXX)
child="" feeder=""
trap '[ -n "$child" ] && kill -KILL "$child" 2>/dev/null; [ -n "$feeder" ] && kill "$feeder" 2>/dev/null; rm -rf "$work"' EXIT
make_collection "$work" "$count"
held_song=$midi/jazzsoft__test-c-major-scale.mid
mkfifo "$work/midi/held.mid"
echo "midi/held.mid -> out/held/song.mp3" >>"$work/list.txt"
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"

# report_lines REPORT: how many targets a report has ended so far.
report_lines() {
  local n
  n=$( (grep -c . "$1" 2>/dev/null || true) | head -n1)
  echo "${n:-0}"
}

whole=0
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/out" "$work"/report-*.jsonl
  # Killed after a random share of the targets is written (1 to count-4,
  # so that some are still being rendered, encoded or renamed).
  after=$((1 + RANDOM % (count - 4)))
  "$converter" --list "$work/list.txt" -j 2 -q --soundfont "$soundfont" \
    --report "$work/report-killed.jsonl" 2>/dev/null &
  child=$!
  until [ "$(report_lines "$work/report-killed.jsonl")" -ge "$after" ]; do
    kill -0 "$child" 2>/dev/null || fail "round $round: the converter ended before it was killed"
    sleep 0.05
  done
  kill -KILL "$child" 2>/dev/null || fail "round $round: the converter ended before it was killed"
  wait "$child" 2>/dev/null || true
  child=""
  killed_at=$(grep -c . "$work/report-killed.jsonl" || true)

  cat "$held_song" >"$work/midi/held.mid" &
  feeder=$!
  "$converter" --list "$work/list.txt" -j 2 -q --soundfont "$soundfont" --skip-existing \
    --report "$work/report-again.jsonl" >/dev/null 2>&1 || fail "round $round: the second run failed"
  # A feeder the second run never read from is let go (a pipe opened for
  # reading and writing never waits); the checks below then find the held
  # target missing.
  exec 3<>"$work/midi/held.mid"
  exec 3<&-
  wait "$feeder" || true
  feeder=""
  check_reports "$work" "$work/report-again.jsonl"
  check_whole "$work" "$work/report-killed.jsonl" "$work/report-again.jsonl"
  left=$(find "$TMPDIR" -mindepth 1 -print)
  [ -z "$left" ] || fail "round $round: left in TMPDIR: $left"
  echo "round $round: killed after $killed_at of $((count + 1)) targets; the second run wrote the rest, all whole"
  whole=$((whole + 1))
done
echo "crash-restart: $whole of $rounds rounds left every target whole and nothing behind"

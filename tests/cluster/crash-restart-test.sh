#!/usr/bin/env bash
# Kills a converter (SIGKILL) in the middle of a batch, then runs it again
# with --skip-existing: every target is complete and decodes to its length,
# nothing half-written is left beside the targets or in TMPDIR. ROUNDS
# times over (the benchmark runs 20); prints one line per round and a total.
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
child=""
trap '[ -n "$child" ] && kill -KILL "$child" 2>/dev/null; rm -rf "$work"' EXIT
make_collection "$work" "$count"
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"

whole=0
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/out" "$work"/report-*.jsonl
  # Killed after a random share of the targets is written (1 to count-4,
  # so that some are still being rendered, encoded or renamed).
  after=$((1 + RANDOM % (count - 4)))
  "$converter" --list "$work/list.txt" -j 2 -q --soundfont "$soundfont" \
    --report "$work/report-killed.jsonl" 2>/dev/null &
  child=$!
  for _ in $(seq 1 1200); do
    done_now=$( (grep -c . "$work/report-killed.jsonl" 2>/dev/null || true) | head -n1)
    [ "${done_now:-0}" -ge "$after" ] && break
    kill -0 "$child" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$child" 2>/dev/null || fail "round $round: the converter ended before it was killed"
  wait "$child" 2>/dev/null || true
  child=""
  killed_at=$(grep -c . "$work/report-killed.jsonl" || true)

  "$converter" --list "$work/list.txt" -j 2 -q --soundfont "$soundfont" --skip-existing \
    --report "$work/report-again.jsonl" >/dev/null 2>&1 || fail "round $round: the second run failed"
  check_reports "$work" "$work/report-again.jsonl"
  check_whole "$work" "$work/report-killed.jsonl" "$work/report-again.jsonl"
  left=$(find "$TMPDIR" -mindepth 1 -print)
  [ -z "$left" ] || fail "round $round: left in TMPDIR: $left"
  echo "round $round: killed after $killed_at of $count targets; the second run wrote the rest, all whole"
  whole=$((whole + 1))
done
echo "crash-restart: $whole of $rounds rounds left every target whole and nothing behind"

#!/usr/bin/env bash
# Runs docs/clusters.md's GNU parallel line, as printed, in a folder holding a
# list of 12 targets: the shards' reports add up to the list, every target
# is written once and whole. Run again, every target is skipped.
#
#   parallel-shards-test.sh CONVERTER PAGE MIDI_DIR SOUNDFONT
set -euo pipefail
converter=$1 readme=$2 midi=$3 soundfont=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cluster-kit.sh"
for tool in parallel jq mpg123; do
  command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps.sh installs it"
done

work=$(mktemp -d /tmp/velmora-parallel.XXXXXX)
trap 'rm -rf "$work"' EXIT
make_collection "$work" 12
readme_block "$readme" "test: parallel shards" >"$work/convert.sh"
grep -q "velmora-convert" "$work/convert.sh" || fail "no parallel command found in $readme"
export PATH="$(dirname "$converter"):$PATH" VELMORA_SOUNDFONT=$soundfont TMPDIR=$work/tmp HOME=$work
mkdir -p "$TMPDIR"
cd "$work"

timeout 300 sh convert.sh </dev/null >/dev/null || fail "the parallel line failed"
check_reports "$work" report-*.jsonl
written=$(json_lines report-*.jsonl | jq -r 'select(.status == "written")' | jq -s length)
[ "$written" = 12 ] || fail "$written targets written, not 12"
check_whole "$work" report-*.jsonl

timeout 120 sh convert.sh </dev/null >/dev/null || fail "the parallel line failed the second time"
check_reports "$work" report-*.jsonl
skipped=$(json_lines report-*.jsonl | jq -r 'select(.status == "skipped")' | jq -s length)
[ "$skipped" = 12 ] || fail "run again, $skipped targets were skipped, not 12"
[ -z "$(find "$TMPDIR" -mindepth 1)" ] || fail "left in TMPDIR: $(find "$TMPDIR" -mindepth 1)"
echo "12 targets written once by 4 shards, skipped when run again"

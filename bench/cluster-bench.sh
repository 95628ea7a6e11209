#!/usr/bin/env bash
# Figures for collections on many machines, printed by scripts/bench.sh:
#  1. a list of 1,000,000 lines read, cut into shards and skipped through
#     (--shard 3/16 --skip-existing --dry-run, every target of the shard
#     already there): wall time and peak memory; the same list cut into
#     1,000 and 200,000 shards;
#  2. how even the shards come out on a real collection (work = the songs'
#     length, and their MIDI bytes), against a cut by the name's hash alone;
#  3. a converter killed (SIGKILL) mid-batch and run again with
#     --skip-existing, ROUNDS times: how many rounds left every target whole.
#
#   bench/cluster-bench.sh CONVERTER MIDI_DIR SOUNDFONT [ROUNDS]
# MIDI_DIR is tests/midi (the real files are in its real/ folder).
set -euo pipefail
converter=$(realpath "$1") midi_dir=$(realpath "$2") soundfont=$(realpath "$3") rounds=${4:-20}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/velmora-cluster-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# --- 1. A list of a million lines ----------------------------------------------
echo "== 10a. A list of 1,000,000 lines: read, cut into 16 shards, shard 3 skipped through"
mkdir -p "$work/big/midi"
cp "$midi_dir"/real/jazzsoft__test-c-major-scale.mid "$midi_dir"/real/tonejs__bach_846.mid "$work/big/midi/"
awk 'BEGIN { for (i = 0; i < 1000000; i++)
  printf "midi/%s.mid -> out/album %d/track %d.mp3\n", (i % 3 ? "jazzsoft__test-c-major-scale" : "tonejs__bach_846"), int(i / 100), i }' \
  >"$work/big/list.txt"
# The shard's targets, made to exist, so the timed run skips every one.
"$converter" --list "$work/big/list.txt" --shard 3/16 --dry-run --report - 2>/dev/null \
  | jq -r 'select(.status == "planned") | .target' >"$work/big/shard3.txt"
(cd / && tr '\n' '\0' <"$work/big/shard3.txt" | xargs -0 -n 1000 dirname -- | sort -u | tr '\n' '\0' | xargs -0 mkdir -p)
tr '\n' '\0' <"$work/big/shard3.txt" | (cd / && xargs -0 -n 1000 sh -c 'for f; do echo x >"$f"; done' sh)
for run in 1 2 3; do
  /usr/bin/time -f "%e %M" -o "$work/big/time.txt" "$converter" --list "$work/big/list.txt" --shard 3/16 \
    --skip-existing --dry-run --report "$work/big/report.jsonl" 2>/dev/null || true
  read -r seconds kb <"$work/big/time.txt"
  skipped=$(grep -c '"status":"skipped"' "$work/big/report.jsonl" || true)
  echo "run $run: $seconds s wall, $((kb / 1024)) MB peak; $skipped of 1000000 targets in shard 3/16, all skipped"
done
echo "(list $(du -m "$work/big/list.txt" | cut -f1) MB; goal: < 5 s and < 500 MB)"
# A job array of any size: the cut must not grow with the shard count.
for shards in 1000 200000; do
  /usr/bin/time -f "%e %M" -o "$work/big/time.txt" "$converter" --list "$work/big/list.txt" --shard "1/$shards" \
    --dry-run --report /dev/null 2>/dev/null || true
  read -r seconds kb <"$work/big/time.txt"
  echo "cut into $shards shards (--dry-run --shard 1/$shards): $seconds s wall, $((kb / 1024)) MB peak"
done
rm -rf "$work/big"
echo

# --- 2. Evenness on a real collection ----------------------------------------
echo "== 10b. Work per shard on a real collection (max/mean; 1.00 is perfectly even)"
mkdir -p "$work/even"
mapfile -t songs < <(find "$midi_dir/real" "$repo/tests/regression/inputs" -name '*.mid' -size +100c | sort)
# 240 targets of 1 to 3 songs drawn from the real and regression MIDI files,
# in a fixed order (the songs that cannot be played fail and are left out).
awk -v n="${#songs[@]}" 'BEGIN { srand(7); for (t = 0; t < 240; t++) { k = 1 + int(rand() * 3);
  for (j = 0; j < k; j++) print int(rand() * n), t } }' | while read -r s t; do
  echo "${songs[s]} -> out/album $((t / 12))/track $t.mp3"
done >"$work/even/list.txt"
"$converter" --list "$work/even/list.txt" --dry-run --report "$work/even/all.jsonl" >/dev/null 2>&1 || true
for n in 4 16; do
  for ((k = 1; k <= n; k++)); do
    "$converter" --list "$work/even/list.txt" --shard "$k/$n" --dry-run --report - 2>/dev/null \
      | jq -r --arg k "$k" 'select(.status == "planned") | [$k, .target] | @tsv' || true
  done >"$work/even/shards-$n.tsv"
  python3 - "$work/even/all.jsonl" "$work/even/shards-$n.tsv" "$n" "$work/even" <<'PY'
import json, os, sys
report, shards, n, base = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
targets = [json.loads(l) for l in open(report) if l.strip()]
targets = [t for t in targets if t["status"] == "planned"]
def fnv1a(text):
    h = 0xcbf29ce484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h
ours = dict(l.rstrip("\n").split("\t")[::-1] for l in open(shards))
def spread(slice_of, work):
    load = [0.0] * n
    for t in targets:
        load[slice_of(t)] += work(t)
    mean = sum(load) / n
    return max(load) / mean
seconds = lambda t: t["seconds"]
size = lambda t: sum(os.path.getsize(s) for s in t["sources"])
listed = lambda t: os.path.relpath(t["target"], base)
hashed = lambda t: fnv1a(listed(t)) % n
by_work = lambda t: int(ours[t["target"]]) - 1
print(f"{n} shards, {len(targets)} targets, {sum(map(seconds, targets)) / 60:.0f} min of music: "
      f"by MIDI bytes {spread(by_work, seconds):.2f} in song length ({spread(by_work, size):.2f} in bytes); "
      f"by the name's hash alone {spread(hashed, seconds):.2f} ({spread(hashed, size):.2f})")
PY
done
echo

# --- 3. Killed and run again ---------------------------------------------------
echo "== 10c. A converter killed (SIGKILL) in a batch of 20 targets, then run again with --skip-existing"
bash "$repo/tests/cluster/crash-restart-test.sh" "$converter" "$midi_dir/real" "$soundfont" "$rounds" 20 2>&1 \
  | tail -n 1 || true
echo

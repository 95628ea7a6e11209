#!/usr/bin/env bash
# Submits docs/clusters.md's Slurm job array to a one-node Slurm that this test
# starts for itself (munged, slurmctld and slurmd with their own
# configuration in a scratch folder, no systemd): every target is written
# exactly once and the tasks' reports add up to the list. Then a task is
# cancelled mid-run and the job submitted again: every target ends whole
# and no temporary file is left. Every daemon started here is stopped on
# every way out.
#
#   slurm-array-test.sh CONVERTER PAGE MIDI_DIR SOUNDFONT
# Exit 77 (skipped) when not root: the daemons need it.
set -euo pipefail
converter=$1 readme=$2 midi=$3 soundfont=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cluster-kit.sh"

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: a one-node Slurm needs root (munged and slurmd); run as root to test the job array"
  exit 77
fi
for tool in munged slurmctld slurmd sbatch squeue scancel sacct jq mpg123; do
  command -v "$tool" >/dev/null || [ "$tool" = sacct ] || fail "$tool is missing: bash scripts/install-deps.sh installs it"
done

scratch=$(mktemp -d /tmp/velmora-slurm.XXXXXX)
. "$here/slurm-node.sh"
slurm_stop_on_exit "$scratch"

mkdir -p "$scratch"/{tmp,work}
slurm_node_start "$scratch"

# --- the job -------------------------------------------------------------------
work=$scratch/work
make_collection "$work" 12
readme_block "$readme" "test: slurm job array" >"$work/convert.sh"
grep -q velmora-convert "$work/convert.sh" || fail "no job script found in $readme"
# As a user would have it: the converter on the PATH, the SoundFont chosen.
# sbatch hands this environment to the job.
export PATH="$(dirname "$converter"):$PATH" VELMORA_SOUNDFONT=$soundfont TMPDIR=$scratch/tmp
cd "$work"

tasks=3
# submit NAME: the array of $tasks tasks, one CPU each; prints the job id.
submit() { sbatch --parsable --array="1-$tasks" --cpus-per-task=1 --job-name="$1" \
             --output="$work/slurm-%A_%a.out" convert.sh | cut -d';' -f1; }
# wait_job ID: until none of its tasks is pending or running.
wait_job() { slurm_wait_job "$1" 150; }
reports() { ls "$work"/report-"$1"-*.jsonl; }

job=$(submit first)
wait_job "$job"
[ "$(reports "$job" | wc -l)" = $tasks ] || fail "expected $tasks reports, found: $(reports "$job")"
check_reports "$work" $(reports "$job")
written=$(json_lines $(reports "$job") | jq -r 'select(.status == "written") | .target' | wc -l)
[ "$written" = 12 ] || fail "the first run wrote $written targets, not 12"
check_whole "$work" $(reports "$job")
echo "first run: 12 targets written once by $tasks tasks"

# Again from nothing, and task 2 cancelled once it has written a target.
rm -rf "$work/out"
job=$(submit cancelled)
for _ in $(seq 1 600); do
  [ -s "$work/report-$job-2.jsonl" ] && break
  [ -z "$(squeue --noheader --jobs="${job}_2" 2>/dev/null)" ] && break
  sleep 0.1
done
scancel "${job}_2"
wait_job "$job"
cancelled_done=$(jq -r 'select(.status == "written") | .target' "$work/report-$job-2.jsonl" 2>/dev/null | wc -l)
missing=$(listed_targets "$work" | while read -r t; do [ -s "$t" ] || echo "$t"; done | wc -l)
echo "cancelled run: task 2 wrote $cancelled_done targets before scancel; $missing of 12 targets missing"

job=$(submit again)
wait_job "$job"
check_reports "$work" $(reports "$job")
check_whole "$work" "$work"/report-*.jsonl
left=$(find "$scratch/tmp" -mindepth 1 -print)
[ -z "$left" ] || fail "left in TMPDIR: $left"
echo "after the resubmission: every target whole, no temporary file left"

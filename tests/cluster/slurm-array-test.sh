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
pids=()
stop_all() {
  local status=$?
  # Jobs first, so no step outlives its slurmd; then the daemons, newest first.
  if [ -n "${SLURM_CONF:-}" ] && [ -e "$SLURM_CONF" ]; then
    timeout 10 scancel --quiet --user=root 2>/dev/null || true
    for _ in $(seq 1 50); do
      [ -z "$(timeout 5 squeue --noheader 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ $status -ne 0 ]; then
    for log in "$scratch"/log/*; do echo "--- $log"; tail -n 20 "$log"; done >&2 2>/dev/null || true
  fi
  rm -rf "$scratch"
  exit $status
}
trap stop_all EXIT
trap 'exit 1' INT TERM

# --- the daemons -------------------------------------------------------------
mkdir -p "$scratch"/{munge,log,state,spool,tmp,work}
chmod 700 "$scratch"/munge
dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$scratch/munge/munge.key"
munged --foreground --force --key-file="$scratch/munge/munge.key" --socket="$scratch/munge/munge.socket" \
  --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/log/munged.log" \
  --seed-file="$scratch/munge/munged.seed" &
pids+=($!)

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    ss -Hltn "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}
host=$(hostname -s)
cpus=$(nproc)
export SLURM_CONF=$scratch/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=velmoratest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$scratch/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
ReturnToService=2
KillWait=2
SlurmdParameters=config_overrides
PlugStackConfig=$scratch/plugstack.conf
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
: >"$scratch/plugstack.conf"

for _ in $(seq 1 50); do [ -S "$scratch/munge/munge.socket" ] && break; sleep 0.1; done
[ -S "$scratch/munge/munge.socket" ] || fail "munged did not start"
slurmctld -D -i -f "$SLURM_CONF" &
pids+=($!)
slurmd -D -f "$SLURM_CONF" &
pids+=($!)
for _ in $(seq 1 150); do
  state=$(timeout 5 sinfo --noheader -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || fail "the node did not come up (state: '${state:-none}')"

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
wait_job() {
  for _ in $(seq 1 300); do
    [ -z "$(squeue --noheader --jobs="$1" 2>/dev/null)" ] && return
    sleep 0.5
  done
  fail "job $1 did not end in 150 s"
}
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

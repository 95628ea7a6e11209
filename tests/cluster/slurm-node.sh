# A one-node Slurm for the tests (sourced): munged, slurmctld and slurmd with
# their own configuration, key and state in a scratch folder, no systemd.
# The caller runs as root (the daemons need it) and calls slurm_node_stop on
# every way out, which stops every daemon slurm_node_start started.
# Needs: fail (cluster-kit.sh).

slurm_pids=()

# free_port: a TCP port nothing listens on.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    ss -Hltn "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}

# slurm_node_start SCRATCH: the daemons, their files under SCRATCH, one node
# with every CPU of the machine; exports SLURM_CONF. Returns once the node
# is idle.
slurm_node_start() {
  local scratch=$1
  mkdir -p "$scratch"/{munge,log,state,spool}
  chmod 700 "$scratch"/munge
  dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
  chmod 400 "$scratch/munge/munge.key"
  munged --foreground --force --key-file="$scratch/munge/munge.key" --socket="$scratch/munge/munge.socket" \
    --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/log/munged.log" \
    --seed-file="$scratch/munge/munged.seed" &
  slurm_pids+=($!)

  local host cpus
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
  slurm_pids+=($!)
  slurmd -D -f "$SLURM_CONF" &
  slurm_pids+=($!)
  local state
  for _ in $(seq 1 150); do
    state=$(timeout 5 sinfo --noheader -o %t 2>/dev/null || true)
    [ "$state" = idle ] && break
    sleep 0.2
  done
  [ "$state" = idle ] || fail "the node did not come up (state: '${state:-none}')"
}

# slurm_node_stop: jobs first, so no step outlives its slurmd; then the
# daemons this shell started, newest first.
slurm_node_stop() {
  if [ -n "${SLURM_CONF:-}" ] && [ -e "$SLURM_CONF" ]; then
    timeout 10 scancel --quiet --user=root 2>/dev/null || true
    for _ in $(seq 1 50); do
      [ -z "$(timeout 5 squeue --noheader 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  local i pid
  for ((i = ${#slurm_pids[@]} - 1; i >= 0; i--)); do kill "${slurm_pids[i]}" 2>/dev/null || true; done
  for pid in "${slurm_pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  slurm_pids=()
}

# slurm_wait_job ID SECONDS: until none of the job's tasks is pending or
# running; fails after SECONDS.
slurm_wait_job() {
  local i
  for ((i = 0; i < $2 * 2; i++)); do
    [ -z "$(squeue --noheader --jobs="$1" 2>/dev/null)" ] && return
    sleep 0.5
  done
  fail "job $1 did not end in $2 s"
}

# slurm_stop_on_exit SCRATCH: on every way out of the test, the node
# stopped, the daemons' logs and the jobs' output (SCRATCH/work/slurm-*.out)
# shown when it failed, and SCRATCH removed.
slurm_stop_on_exit() {
  slurm_scratch=$1
  trap slurm_exit EXIT
  trap 'exit 1' INT TERM
}
slurm_exit() {
  local status=$? log
  slurm_node_stop
  if [ $status -ne 0 ]; then
    for log in "$slurm_scratch"/log/* "$slurm_scratch"/work/slurm-*.out; do
      if [ -e "$log" ]; then echo "--- $log"; tail -n 20 "$log"; fi
    done >&2
  fi
  rm -rf "$slurm_scratch"
  exit $status
}

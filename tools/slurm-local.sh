#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for testing the workflow on a real
# scheduler: munged, slurmctld and slurmd started by hand (no systemd), bound
# to 127.0.0.1, with every file (keys, configuration, state, logs, PIDs) under
# one scratch folder. Needs the Debian packages slurm-wlm and munge, and root
# (munged runs as the user munge, the Slurm daemons as root).
#
#   tools/slurm-local.sh up       start the cluster (nothing happens if it is up)
#   tools/slurm-local.sh down     stop the daemons this script started, by PID
#   tools/slurm-local.sh status   say what runs; exit 0 only when the node takes jobs
#   tools/slurm-local.sh env      print the line that points Slurm's commands here
#
# Slurm's commands find the cluster through SLURM_CONF:
#   export SLURM_CONF=$GSENGINE_SLURM_DIR/etc/slurm.conf   (what `env` prints)
#
# Settings (environment):
#   GSENGINE_SLURM_DIR   scratch folder (default /tmp/gsengine-slurm)
#   GSENGINE_SLURM_PORT  slurmctld port; slurmd takes the next one (default 6817)
set -euo pipefail

dir="${GSENGINE_SLURM_DIR:-/tmp/gsengine-slurm}"
port="${GSENGINE_SLURM_PORT:-6817}"
conf="$dir/etc/slurm.conf"
socket="$dir/munge/run/munge.socket.2"

say() { echo "slurm-local: $*"; }
starting=0
fail() {
  echo "slurm-local: error: $*" >&2
  # A start that fails half-way stops the daemons it has started.
  [ "$starting" -eq 0 ] || cmd_down quiet
  exit 1
}

# The PID in a daemon's file, when that process still runs the daemon.
running_pid() {
  local name="$1" file="$dir/pids/$1.pid" pid
  [ -f "$file" ] || return 1
  pid="$(cat "$file")"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] || return 1
  echo "$pid"
}

node_state() {
  SLURM_CONF="$conf" timeout 5 sinfo -h -n localhost -o %T 2>/dev/null | head -1
}

# Starts `name` in the background with its output in its log, and records
# its PID; then gives it up to `seconds` to be ready by `check`.
start_daemon() {
  local name="$1" check="$2"
  shift 2
  say "starting $name: $*"
  setsid "$@" >"$dir/log/$name.out" 2>&1 </dev/null &
  local pid=$!
  echo "$pid" >"$dir/pids/$name.pid"
  local tries=0
  until eval "$check"; do
    # Until it has exec'd the daemon the process still has its starter's
    # name, so here only its end counts (a zombie has ended too).
    local state
    state="$(ps -o stat= -p "$pid" 2>/dev/null || true)"
    if [ -z "$state" ] || [[ "$state" == Z* ]]; then
      tail -n 20 "$dir/log/$name.out" "$dir/log/$name.log" >&2 2>/dev/null || true
      fail "$name ended at start; its log is above ($dir/log/)"
    fi
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "$name did not become ready within 60 s; see $dir/log/"
    sleep 0.2
  done
}

check_tools() {
  local missing=()
  for tool in munged mungekey munge unmunge slurmctld slurmd sinfo sbatch scontrol setpriv ps; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] ||
    fail "missing ${missing[*]}; install the Debian packages slurm-wlm and munge (tools/install-deps.sh --cluster)"
  [ "$(id -u)" -eq 0 ] || fail "must run as root: munged runs as the user munge and slurmd starts jobs as their user"
  id munge >/dev/null 2>&1 || fail "the user munge does not exist (the Debian package munge creates it)"
}

write_config() {
  # The node as slurmd sees this machine, under the name the cluster uses.
  local node
  node="$(slurmd -C | head -1 | sed -E 's/^NodeName=[^ ]+/NodeName=localhost/')"
  [[ "$node" == NodeName=localhost* ]] || fail "slurmd -C gave no node line: $node"
  cat >"$conf" <<EOF
# Written by tools/slurm-local.sh: a one-node cluster on 127.0.0.1.
ClusterName=gsengine-local
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
MailProg=/bin/true
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobcomp.txt
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
# Without a default a job would take the whole node's memory.
DefMemPerCPU=100
# Without accounting, job states come from slurmctld, which keeps finished
# jobs for MinJobAge seconds.
MinJobAge=3600
ReturnToService=2
StateSaveLocation=$dir/state/ctld
SlurmdSpoolDir=$dir/state/d
SlurmctldPidFile=$dir/state/slurmctld.pid
SlurmdPidFile=$dir/state/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
$node State=UNKNOWN
PartitionName=local Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
}

cmd_up() {
  check_tools
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1024 ] && [ "$port" -le 65534 ] ||
    fail "GSENGINE_SLURM_PORT must be a number from 1024 to 65534 (slurmd takes the next), not '$port'"
  if running_pid slurmctld >/dev/null && running_pid slurmd >/dev/null && running_pid munged >/dev/null; then
    say "already up (scratch folder $dir); node state: $(node_state)"
    return 0
  fi
  # Leftovers of a half-started cluster go first, so every start is clean.
  cmd_down quiet
  for p in "$port" "$((port + 1))"; do
    if ss -ltnH "sport = :$p" 2>/dev/null | grep -q .; then
      fail "port $p is taken by another program; choose others with GSENGINE_SLURM_PORT"
    fi
  done
  say "scratch folder $dir"
  starting=1
  rm -rf "$dir/state" "$dir/munge"
  mkdir -p "$dir/etc" "$dir/log" "$dir/pids" "$dir/state/ctld" "$dir/state/d" "$dir/munge/run"
  chmod 0755 "$dir"
  rm -f "$dir"/log/*

  if ! setpriv --reuid=munge --regid=munge --clear-groups test -x "$dir"; then
    fail "the user munge cannot reach $dir (munged runs as munge): make its parent folders searchable, e.g. chmod o+x"
  fi
  # munge: its own key, socket and files, owned by munge, which munged checks.
  mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null
  chown -R munge:munge "$dir/munge"
  chmod 0700 "$dir/munge"
  chmod 0755 "$dir/munge/run"
  chmod 0400 "$dir/munge/munge.key"
  # Job steps run as the submitting user and reach munged through this path.
  chmod 0711 "$dir/munge"
  start_daemon munged "[ -S '$socket' ] && munge -n -S '$socket' | unmunge -S '$socket' >/dev/null 2>&1" \
    setpriv --reuid=munge --regid=munge --clear-groups \
    munged --foreground --force --socket="$socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed"

  write_config
  say "configuration $conf"
  export SLURM_CONF="$conf"
  start_daemon slurmctld "SLURM_CONF='$conf' timeout 5 scontrol ping 2>/dev/null | grep -q UP" \
    slurmctld -D -f "$conf"
  start_daemon slurmd "[[ \"\$(node_state)\" == idle* ]]" slurmd -D -N localhost -f "$conf"
  starting=0
  say "up: node localhost $(node_state); use: export SLURM_CONF=$conf"
}

# Stops the daemons whose PIDs this script recorded, slurmd first.
cmd_down() {
  local quiet="${1:-}" stopped=0
  for name in slurmd slurmctld munged; do
    local pid
    if pid="$(running_pid "$name")"; then
      [ -n "$quiet" ] || say "stopping $name (PID $pid)"
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do
        [ -d "/proc/$pid" ] || break
        sleep 0.2
      done
      if [ -d "/proc/$pid" ]; then
        say "$name (PID $pid) still runs after 10 s; killing it"
        kill -KILL "$pid" 2>/dev/null || true
      fi
      stopped=$((stopped + 1))
    fi
    rm -f "$dir/pids/$name.pid"
  done
  [ -n "$quiet" ] || { [ "$stopped" -gt 0 ] && say "down" || say "nothing was running"; }
}

cmd_status() {
  local up=0
  for name in munged slurmctld slurmd; do
    local pid
    if pid="$(running_pid "$name")"; then
      say "$name runs (PID $pid)"
      up=$((up + 1))
    else
      say "$name does not run"
    fi
  done
  if [ "$up" -eq 3 ]; then
    local state
    state="$(node_state)"
    say "node localhost: ${state:-no answer}; export SLURM_CONF=$conf"
    [ -n "$state" ] && [[ "$state" != down* ]] && [[ "$state" != drain* ]]
  else
    return 1
  fi
}

case "${1:-}" in
  up) cmd_up ;;
  down) cmd_down ;;
  status) cmd_status ;;
  env) echo "export SLURM_CONF=$conf" ;;
  *) echo "usage: tools/slurm-local.sh up|down|status|env" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# A Slurm cluster of one or more nodes on this machine, for testing the
# workflow on a real scheduler: munged, slurmctld and one slurmd per node
# started by hand (no systemd), all bound to 127.0.0.1, with every file (keys,
# configuration, state, logs, PIDs) under one scratch folder. The nodes
# (node1, node2, ...) share the machine's cores and memory among them. Needs
# the Debian packages slurm-wlm and munge, and root (munged runs as the user
# munge, the Slurm daemons as root).
#
#   tools/slurm-local.sh up [--nodes N]   start the cluster with N nodes (default 1;
#                                         nothing happens if it is up with N nodes; a
#                                         node whose slurmd stopped is started again)
#   tools/slurm-local.sh restart NODE     stop NODE's slurmd (if it runs) and start it
#                                         again; the other nodes and their jobs go on
#   tools/slurm-local.sh down             stop the daemons this script started, by PID
#   tools/slurm-local.sh status           say what runs; exit 0 only when every node takes jobs
#   tools/slurm-local.sh env              print the line that points Slurm's commands here
#
# Slurm's commands find the cluster through SLURM_CONF:
#   export SLURM_CONF=$GSENGINE_SLURM_DIR/etc/slurm.conf   (what `env` prints)
#
# Settings (environment):
#   GSENGINE_SLURM_DIR   scratch folder (default /tmp/gsengine-slurm)
#   GSENGINE_SLURM_PORT  slurmctld port; node K's slurmd takes port + K (default 6817)
#
# Jobs go to the least loaded node first (CR_LLN), so a few jobs spread over
# the nodes instead of filling node1 before node2 is used.
set -euo pipefail

dir="${GSENGINE_SLURM_DIR:-/tmp/gsengine-slurm}"
port="${GSENGINE_SLURM_PORT:-6817}"
conf="$dir/etc/slurm.conf"
nodes_file="$dir/etc/nodes"
socket="$dir/munge/run/munge.socket.2"

say() { echo "slurm-local: $*"; }
starting=0
fail() {
  echo "slurm-local: error: $*" >&2
  # A start that fails half-way stops the daemons it has started.
  [ "$starting" -eq 0 ] || cmd_down quiet
  exit 1
}

# The PID in a daemon's file (pids/NAME.pid), when that process still runs
# PROGRAM (by default the program of that name).
running_pid() {
  local name="$1" program="${2:-$1}" file="$dir/pids/$1.pid" pid
  [ -f "$file" ] || return 1
  pid="$(cat "$file")"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ] || return 1
  # A daemon killed a moment ago may still be a zombie of its name.
  [[ "$(ps -o stat= -p "$pid" 2>/dev/null)" != Z* ]] || return 1
  echo "$pid"
}

# The nodes of the cluster as last started: node1 .. nodeN.
node_names() {
  local count=1
  [ -f "$nodes_file" ] && count="$(cat "$nodes_file")"
  [[ "$count" =~ ^[0-9]+$ ]] || count=1
  seq -f 'node%g' 1 "$count"
}

node_state() {
  SLURM_CONF="$conf" timeout 5 sinfo -h -n "$1" -o %T 2>/dev/null | head -1
}

# Starts a daemon in the background with its output in log/NAME.out, and
# records its PID in pids/NAME.pid; then gives it up to 60 s to be ready by
# CHECK.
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
    fail "missing ${missing[*]}; install the Debian packages slurm-wlm and munge (tools/install-deps.sh)"
  [ "$(id -u)" -eq 0 ] || fail "must run as root: munged runs as the user munge and slurmd starts jobs as their user"
  id munge >/dev/null 2>&1 || fail "the user munge does not exist (the Debian package munge creates it)"
}

write_config() {
  local count="$1" hardware cpus memory k
  # The machine as slurmd sees it, shared among the nodes.
  hardware="$(slurmd -C | head -1)"
  cpus="$(sed -nE 's/.* CPUs=([0-9]+).*/\1/p' <<<"$hardware")"
  memory="$(sed -nE 's/.* RealMemory=([0-9]+).*/\1/p' <<<"$hardware")"
  [[ "$cpus" =~ ^[0-9]+$ ]] && [[ "$memory" =~ ^[0-9]+$ ]] || fail "slurmd -C gave no node line: $hardware"
  cpus=$((cpus / count > 0 ? cpus / count : 1))
  memory=$((memory / count))
  cat >"$conf" <<EOF
# Written by tools/slurm-local.sh: a cluster of $count node(s) on 127.0.0.1.
ClusterName=gsengine-local
SlurmctldHost=localhost
SlurmctldPort=$port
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
# Least loaded nodes first: jobs spread over the nodes.
SelectTypeParameters=CR_Core_Memory,CR_LLN
# The nodes are parts of one machine: their sizes are the ones given here,
# not the machine's.
SlurmdParameters=config_overrides
# Without a default a job would take the whole node's memory.
DefMemPerCPU=100
# Without accounting, job states come from slurmctld, which keeps finished
# jobs for MinJobAge seconds.
MinJobAge=3600
ReturnToService=2
StateSaveLocation=$dir/state/ctld
SlurmctldPidFile=$dir/state/slurmctld.pid
SlurmctldLogFile=$dir/log/slurmctld.log
# Each node's slurmd has its own spool, PID file and log (%n: its name).
SlurmdSpoolDir=$dir/state/d/%n
SlurmdPidFile=$dir/state/slurmd-%n.pid
SlurmdLogFile=$dir/log/slurmd-%n.log
EOF
  for k in $(seq "$count"); do
    echo "NodeName=node$k NodeHostname=localhost NodeAddr=127.0.0.1 Port=$((port + k))" \
      "CPUs=$cpus RealMemory=$memory State=UNKNOWN" >>"$conf"
  done
  echo "PartitionName=local Nodes=node[1-$count] Default=YES MaxTime=INFINITE State=UP" >>"$conf"
}

# True when every node's slurmd runs.
all_nodes_run() {
  local node
  for node in $(node_names); do
    running_pid "slurmd-$node" slurmd >/dev/null || return 1
  done
}

cmd_up() {
  local count="$1" node k
  check_tools
  [[ "$count" =~ ^[0-9]+$ ]] && [ "$count" -ge 1 ] && [ "$count" -le 64 ] ||
    fail "--nodes takes a number from 1 to 64, not '$count'"
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1024 ] && [ "$port" -le $((65535 - count)) ] ||
    fail "GSENGINE_SLURM_PORT must be a number from 1024 to $((65535 - count)) (the nodes take the next $count), not '$port'"
  if [ "$(cat "$nodes_file" 2>/dev/null)" = "$count" ] && running_pid slurmctld >/dev/null &&
    running_pid munged >/dev/null; then
    if all_nodes_run; then
      say "already up with $count node(s) (scratch folder $dir)"
      return 0
    fi
    # Up with a node down: that node alone starts again, the rest and
    # their jobs go on.
    for node in $(node_names); do
      running_pid "slurmd-$node" slurmd >/dev/null || start_node "$node"
    done
    say "up: $(node_names | tr '\n' ' ')"
    return 0
  fi
  # Leftovers of a half-started cluster, or of one of another size, go
  # first, so every start is clean.
  cmd_down quiet
  for k in $(seq 0 "$count"); do
    if ss -ltnH "sport = :$((port + k))" 2>/dev/null | grep -q .; then
      fail "port $((port + k)) is taken by another program; choose others with GSENGINE_SLURM_PORT"
    fi
  done
  say "scratch folder $dir"
  starting=1
  rm -rf "$dir/state" "$dir/munge"
  mkdir -p "$dir/etc" "$dir/log" "$dir/pids" "$dir/state/ctld" "$dir/munge/run"
  chmod 0755 "$dir"
  rm -f "$dir"/log/*
  echo "$count" >"$nodes_file"
  for node in $(node_names); do mkdir -p "$dir/state/d/$node"; done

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

  write_config "$count"
  say "configuration $conf"
  export SLURM_CONF="$conf"
  start_daemon slurmctld "SLURM_CONF='$conf' timeout 5 scontrol ping 2>/dev/null | grep -q UP" \
    slurmctld -D -f "$conf"
  # Each node is a slurmd of its own, started under the node's name.
  for node in $(node_names); do start_node "$node"; done
  starting=0
  say "up: $(node_names | tr '\n' ' ')idle; use: export SLURM_CONF=$conf"
}

# A node takes jobs again: idle, or running jobs it kept.
node_takes_jobs() {
  [[ "$(node_state "$1")" =~ ^(idle|mixed|allocated|completing) ]]
}

start_node() {
  export SLURM_CONF="$conf"
  mkdir -p "$dir/state/d/$1"
  start_daemon "slurmd-$1" "node_takes_jobs $1" slurmd -D -N "$1" -f "$conf"
}

# Stops one daemon by the PID this script recorded: TERM, then KILL after 10 s.
stop_daemon() {
  local name="$1" quiet="${2:-}" pid
  pid="$(running_pid "$name" "${name%%-*}")" || return 1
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
  rm -f "$dir/pids/$name.pid"
}

cmd_restart() {
  local node="$1"
  check_tools
  node_names | grep -qx -- "$node" || fail "no node '$node' in this cluster ($(node_names | tr '\n' ' '))"
  running_pid slurmctld >/dev/null && running_pid munged >/dev/null ||
    fail "the cluster is not up; start it with: tools/slurm-local.sh up --nodes $(node_names | wc -l)"
  stop_daemon "slurmd-$node" || say "slurmd-$node was not running"
  start_node "$node"
  say "$node takes jobs again ($(node_state "$node"))"
}

# Stops the daemons whose PIDs this script recorded, the nodes first.
cmd_down() {
  local quiet="${1:-}" stopped=0 name
  for name in $(node_names | sed 's/^/slurmd-/') slurmctld munged; do
    local pid
    if pid="$(running_pid "$name" "${name%%-*}")"; then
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
  local down=0 name node
  for name in munged slurmctld $(node_names | sed 's/^/slurmd-/'); do
    local pid
    if pid="$(running_pid "$name" "${name%%-*}")"; then
      say "$name runs (PID $pid)"
    else
      say "$name does not run"
      down=$((down + 1))
    fi
  done
  [ "$down" -eq 0 ] || return 1
  for node in $(node_names); do
    local state
    state="$(node_state "$node")"
    say "$node: ${state:-no answer}"
    { [ -n "$state" ] && [[ "$state" != down* ]] && [[ "$state" != drain* ]]; } || down=$((down + 1))
  done
  say "export SLURM_CONF=$conf"
  [ "$down" -eq 0 ]
}

usage() {
  echo "usage: tools/slurm-local.sh up [--nodes N] | restart NODE | down | status | env" >&2
  exit 2
}

case "${1:-}" in
  up)
    shift
    nodes=1
    while [ $# -gt 0 ]; do
      case "$1" in
        --nodes)
          [ $# -ge 2 ] || usage
          nodes="$2"
          shift 2
          ;;
        --nodes=*)
          nodes="${1#--nodes=}"
          shift
          ;;
        *) usage ;;
      esac
    done
    cmd_up "$nodes"
    ;;
  restart)
    [ $# -eq 2 ] || usage
    cmd_restart "$2"
    ;;
  down) cmd_down ;;
  status) cmd_status ;;
  env) echo "export SLURM_CONF=$conf" ;;
  *) usage ;;
esac

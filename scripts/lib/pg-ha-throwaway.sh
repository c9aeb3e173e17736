#!/usr/bin/env bash
# A throw-away highly available PostgreSQL for tests and benches: a pg_auto_failover monitor
# and two data nodes (one primary, one synchronous standby) on loopback ports.
#   pg-ha-throwaway.sh start STATE_DIR     creates and starts all three; prints the service's
#                                          multi-host connection string
#   pg-ha-throwaway.sh url STATE_DIR       prints that connection string again
#   pg-ha-throwaway.sh state STATE_DIR     the monitor's view: one "name state" line per node
#   pg-ha-throwaway.sh primary STATE_DIR   the name of the node that is primary now (node1|node2)
#   pg-ha-throwaway.sh kill STATE_DIR NODE kill -9 the node's keeper and postmaster (a lost host)
#   pg-ha-throwaway.sh halt STATE_DIR NODE stop the node's keeper and its PostgreSQL
#   pg-ha-throwaway.sh resume STATE_DIR NODE start a killed or halted node again
#   pg-ha-throwaway.sh wait STATE_DIR      waits until one node is primary and the other secondary
#   pg-ha-throwaway.sh stop STATE_DIR      stops everything by its own pids and removes it all
# Everything listens on 127.0.0.1 only and lives in one folder under /tmp (mode 0700). As
# root the clusters belong to the postgres user, since PostgreSQL refuses to run as root.
# The monitor's health checks are tightened from their defaults (5 s period, 20 s before a
# node counts as unhealthy, 30 s demote timeout) so that a lost primary is replaced in about
# 15 s instead of 50; the keepers' own partition timeout shrinks with them.
set -euo pipefail
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
command -v pg_autoctl >/dev/null || { echo "pg-ha-throwaway: pg_autoctl not found (apt-get install postgresql-15-auto-failover pg-auto-failover-cli)" >&2; exit 1; }
cmd=${1:-}; state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { sed -n '3,13p' "$0" >&2; exit 2; }
mkdir -p "$state"
state=$(cd "$state" && pwd)
owner=$(id -un); as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  owner=postgres; id postgres >/dev/null 2>&1 || owner=nobody
  as_owner=(setpriv --reuid="$owner" --regid="$(id -g "$owner")" --init-groups --)
fi
dir() { cat "$state/hadir"; }
port() { cat "$(dir)/$1.port"; }
pgctl_env() { echo "PATH=$pgbin:$PATH" "PG_CONFIG=$pgbin/pg_config" "XDG_CONFIG_HOME=$(dir)/$1/config" "XDG_DATA_HOME=$(dir)/$1/share"; }
autoctl() {  # autoctl NODE ARGS...: pg_autoctl as the clusters' owner with the node's own folders
  local n=$1; shift
  (cd "$(dir)" && env $(pgctl_env "$n") "${as_owner[@]}" pg_autoctl "$@")
}
monitor_url() { echo "postgres://autoctl_node@127.0.0.1:$(port monitor)/pg_auto_failover?sslmode=disable"; }
url() { echo "host=127.0.0.1,127.0.0.1 port=$(port node1),$(port node2) dbname=zyntra_reports user=$owner target_session_attrs=read-write connect_timeout=2"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

run_keeper() {  # run_keeper NODE: the node's pg_autoctl in the background, its pid kept
  local n=$1 d; d=$(dir)
  # exec, so that the recorded pid is the keeper's own and no shell keeps the caller's output open
  (cd "$d" && exec setsid env $(pgctl_env "$n") "${as_owner[@]}" pg_autoctl run --pgdata "$d/$n/data" \
     >> "$d/$n.log" 2>&1 < /dev/null) &
  echo $! > "$d/$n.pid"
}
node_pid() { local f; f="$(dir)/$1.pid"; [ -f "$f" ] && cat "$f"; }
postmaster_pid() { local f; f="$(dir)/$1/data/postmaster.pid"; [ -f "$f" ] && head -1 "$f"; }
alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

node_states() {
  psql "$(monitor_url)" -qAt -F ' ' -c \
    "SELECT nodename, reportedstate FROM pgautofailover.node ORDER BY nodename" 2>/dev/null
}
wait_states() {  # wait_states SECONDS: one primary and one secondary, as reported and as assigned
  local limit=$1 i
  for i in $(seq $((limit * 5))); do
    local s
    s=$(psql "$(monitor_url)" -qAt -c "SELECT string_agg(reportedstate || '/' || goalstate, ' ' ORDER BY reportedstate)
          FROM pgautofailover.node" 2>/dev/null || true)
    [ "$s" = "primary/primary secondary/secondary" ] && return 0
    sleep 0.2
  done
  echo "pg-ha-throwaway: the nodes did not settle as primary and secondary (now: $(node_states | tr '\n' ' '))" >&2
  return 1
}

case "$cmd" in
  start)
    [ -f "$state/hadir" ] && "$0" stop "$state"
    d=$(mktemp -d /tmp/zyntra-pgha.XXXXXX)
    chmod 700 "$d"
    echo "$d" > "$state/hadir"
    for n in monitor node1 node2; do
      mkdir -p "$d/$n"; free_port > "$d/$n.port"
    done
    [ "$(id -u)" -eq 0 ] && chown -R "$owner:" "$d"
    autoctl monitor create monitor --pgdata "$d/monitor/data" --pgport "$(port monitor)" --pgctl "$pgbin/pg_ctl" \
      --hostname 127.0.0.1 --auth trust --no-ssl > "$d/monitor.log" 2>&1 \
      || { cat "$d/monitor.log" >&2; exit 1; }
    # Loopback only, and the health checks a test can wait for.
    cat >> "$d/monitor/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
pgautofailover.health_check_period = 1000
pgautofailover.health_check_timeout = 1000
pgautofailover.health_check_max_retries = 1
pgautofailover.health_check_retry_delay = 500
pgautofailover.node_considered_unhealthy_timeout = 4000
pgautofailover.primary_demote_timeout = 10000
EOF
    run_keeper monitor
    for i in $(seq 150); do psql "$(monitor_url)" -qAtc 'SELECT 1' >/dev/null 2>&1 && break; sleep 0.2; done
    for n in node1 node2; do
      autoctl "$n" create postgres --pgdata "$d/$n/data" --pgport "$(port "$n")" --pgctl "$pgbin/pg_ctl" \
        --listen 127.0.0.1 --hostname 127.0.0.1 --name "$n" --dbname zyntra_reports --username "$owner" \
        --monitor "$(monitor_url)" --auth trust --no-ssl > "$d/$n.log" 2>&1 \
        || { cat "$d/$n.log" >&2; exit 1; }
      # A primary cut off from the monitor demotes itself after this long; the monitor's
      # demote timeout above must stay longer, or two primaries could take writes.
      autoctl "$n" config set --pgdata "$d/$n/data" timeout.network_partition_timeout 5 >> "$d/$n.log" 2>&1
      # A node that comes back after a crash may be copied afresh from the primary
      # (pg_basebackup), which first waits for a spread checkpoint: short ones let it rejoin
      # in seconds rather than minutes.
      printf "checkpoint_timeout = '30s'\ncheckpoint_completion_target = 0.1\n" >> "$d/$n/data/postgresql.conf"
      run_keeper "$n"
      # The second node clones the first, so the first must be primary before it is made.
      if [ "$n" = node1 ]; then
        for i in $(seq 300); do
          [ "$(node_states)" = "node1 single" ] && break; sleep 0.2
        done
      fi
    done
    wait_states 120
    url
    ;;
  url) url ;;
  state) node_states ;;
  primary)
    psql "$(monitor_url)" -qAt -c "SELECT nodename FROM pgautofailover.node WHERE reportedstate IN ('primary','wait_primary','single') AND goalstate IN ('primary','wait_primary','single') ORDER BY nodename LIMIT 1"
    ;;
  kill)
    n=${3:?node}
    kp=$(node_pid "$n" || true); pp=$(postmaster_pid "$n" || true)
    # The keeper first, or it would start the postmaster again at once.
    alive "$kp" && kill -9 -- "-$kp" 2>/dev/null || { alive "$kp" && kill -9 "$kp"; } || true
    alive "$pp" && kill -9 "$pp" || true
    for i in $(seq 100); do alive "$pp" || break; sleep 0.1; done
    ;;
  halt)
    n=${3:?node}
    kp=$(node_pid "$n" || true)
    alive "$kp" && kill -TERM "$kp" || true
    for i in $(seq 300); do alive "$kp" || break; sleep 0.1; done
    pp=$(postmaster_pid "$n" || true)
    alive "$pp" && autoctl "$n" stop --pgdata "$(dir)/$n/data" --fast >/dev/null 2>&1 || true
    ;;
  resume)
    n=${3:?node}
    alive "$(node_pid "$n" || true)" || run_keeper "$n"
    ;;
  wait) wait_states "${3:-120}" ;;
  stop)
    [ -f "$state/hadir" ] || exit 0
    d=$(dir)
    for n in node2 node1 monitor; do
      kp=$(node_pid "$n" || true)
      alive "$kp" && kill -TERM "$kp" || true
    done
    for n in node2 node1 monitor; do
      kp=$(node_pid "$n" || true)
      for i in $(seq 150); do alive "$kp" || break; sleep 0.1; done
      alive "$kp" && kill -9 "$kp" || true
      pp=$(postmaster_pid "$n" || true)
      if alive "$pp"; then
        (cd "$d" && "${as_owner[@]}" "$pgbin/pg_ctl" -D "$d/$n/data" -m immediate -w -t 30 stop >/dev/null 2>&1) || kill -9 "$pp" || true
      fi
    done
    case "$d" in /tmp/zyntra-pgha.*) rm -rf "$d" ;; esac
    rm -f "$state/hadir"
    ;;
  *) sed -n '3,13p' "$0" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for tests, benches and the demonstration.
#   pg-throwaway.sh start STATE_DIR [--durable]   initdb + start; prints the connection string
#   pg-throwaway.sh url STATE_DIR                 prints the connection string again
#   pg-throwaway.sh stop STATE_DIR                stops the server and removes the cluster
# The cluster lives in its own directory under /tmp and listens only on a Unix socket in
# that directory (mode 0700): nothing reaches it over the network. PostgreSQL refuses to
# run as root, so as root the cluster belongs to the postgres user (nobody without one).
# Without --durable, fsync is off: a test cluster needs speed, not crash safety.
set -euo pipefail
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$pgbin/initdb" ] || { echo "pg-throwaway: PostgreSQL server binaries not found (apt-get install postgresql-15)" >&2; exit 1; }
cmd=${1:-}; state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { sed -n '2,5p' "$0" >&2; exit 2; }
mkdir -p "$state"
state=$(cd "$state" && pwd)
as_owner=()
owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  owner=postgres; id postgres >/dev/null 2>&1 || owner=nobody
  as_owner=(setpriv --reuid="$owner" --regid="$(id -g "$owner")" --init-groups --)
fi
url() { echo "host=$(cat "$state/pgdir") port=5432 user=$(cat "$state/pguser") dbname=postgres"; }

case "$cmd" in
  start)
    durable=0; [ "${3:-}" = --durable ] && durable=1
    if [ -f "$state/pgdir" ] && [ -f "$(cat "$state/pgdir")/data/postmaster.pid" ]; then
      "$0" stop "$state"
    fi
    dir=$(mktemp -d /tmp/zyntra-pg.XXXXXX)
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown "$owner:" "$dir"
    echo "$dir" > "$state/pgdir"
    echo "$owner" > "$state/pguser"
    (cd "$dir" && "${as_owner[@]}" "$pgbin/initdb" -D "$dir/data" -U "$owner" --auth=trust -E UTF8 \
       --locale=C.UTF-8 > "$state/initdb.log" 2>&1) || { cat "$state/initdb.log" >&2; exit 1; }
    opts="-c listen_addresses='' -c unix_socket_directories='$dir' -c port=5432 -c max_connections=200"
    [ $durable -eq 1 ] || opts="$opts -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    (cd "$dir" && "${as_owner[@]}" "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
       -o "$opts" start > "$state/pg_ctl.log" 2>&1) || { cat "$state/pg_ctl.log" "$dir/server.log" >&2; exit 1; }
    url
    ;;
  url) url ;;
  stop)
    [ -f "$state/pgdir" ] || exit 0
    dir=$(cat "$state/pgdir")
    if [ -f "$dir/data/postmaster.pid" ]; then
      (cd "$dir" && "${as_owner[@]}" "$pgbin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop > /dev/null 2>&1) || true
    fi
    case "$dir" in /tmp/zyntra-pg.*) rm -rf "$dir" ;; esac
    rm -f "$state/pgdir" "$state/pguser"
    ;;
  *) sed -n '2,5p' "$0" >&2; exit 2 ;;
esac

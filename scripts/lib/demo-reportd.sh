# The demonstration's report service, sourced by scripts/demo-desktop: zyntra-reportd on
# 127.0.0.1 with a throw-away PostgreSQL cluster of its own, so the run's report lands in
# the database and shows on the leaderboard page. Ended by pid, the cluster removed.
reportd_pid=""
reportd_url=""
reportd_state=""

# demo_reportd_start DEMO_DIR BUILD_DIR: sets reportd_url (empty when the service is not built).
demo_reportd_start() {
  local demo=$1 build=$2 pg
  [ -x "$build/tools/zyntra-reportd" ] || { say "zyntra-reportd is not built; reports go nowhere"; return 0; }
  reportd_state="$demo/pg"
  pg=$("$ZYNTRA_ROOT/scripts/lib/pg-throwaway.sh" start "$reportd_state") || die "the demonstration database did not start"
  psql "$pg" -qc "CREATE DATABASE zyntra_reports" || die "cannot create the demonstration database"
  reportd_db="${pg/dbname=postgres/dbname=zyntra_reports}"
  "$build/tools/zyntra-reportd" --listen 127.0.0.1:0 --port-file "$demo/reportd.port" \
    --database-url "$reportd_db" --hash-key "$(openssl rand -hex 32)" > "$demo/reportd.log" 2>&1 &
  reportd_pid=$!
  for _ in $(seq 200); do [ -s "$demo/reportd.port" ] && break; sleep 0.05; done
  [ -s "$demo/reportd.port" ] || die "zyntra-reportd did not start (see $demo/reportd.log)"
  reportd_url="http://127.0.0.1:$(cat "$demo/reportd.port")"
  say "report service at $reportd_url (leaderboard page there)"
}

demo_reportd_stop() {
  if [ -n "$reportd_pid" ]; then
    kill "$reportd_pid" 2>/dev/null || true
    wait "$reportd_pid" 2>/dev/null || true
    reportd_pid=""
  fi
  if [ -n "$reportd_state" ]; then
    "$ZYNTRA_ROOT/scripts/lib/pg-throwaway.sh" stop "$reportd_state" || true
    reportd_state=""
  fi
}

# demo_reportd_finish BUILD_DIR SHOTS_DIR: the demonstration's reports must be in the
# database; sample machines join them and the leaderboard is photographed.
demo_reportd_finish() {
  local build=$1 shots=$2 rows=0 browser sandbox=()
  [ -n "$reportd_url" ] || return 0
  for _ in $(seq 100); do
    rows=$(psql "$reportd_db" -qAtc "SELECT count(*) FROM report")
    [ "$rows" -gt 0 ] && break
    sleep 0.2
  done
  [ "$rows" -gt 0 ] || die "the demonstration run's report did not reach zyntra-reportd (see $(dirname "$shots")/demo/reportd.log)"
  say "the demonstration's reports are in PostgreSQL: $rows row(s)"
  psql "$reportd_db" -c "SELECT id, model, score, cpu_platform, cpu_device_name, cpu_score, cpu_speed, softver FROM report ORDER BY id"
  "$build/tools/zyntra-reportd-client" seed --port "${reportd_url##*:}" > /dev/null || die "seeding the sample machines failed"
  browser=$(command -v chromium || true)
  [ -n "$browser" ] || { say "chromium is missing: no leaderboard screenshot"; return 0; }
  [ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
  local profile
  profile=$(mktemp -d /tmp/zyntra-demo-chromium.XXXXXX)
  "$browser" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$profile" --hide-scrollbars \
    --window-size=1280,1400 --virtual-time-budget=5000 --screenshot="$shots/leaderboard-demo.png" \
    "$reportd_url/?model=qianwen&device=cpu" > /dev/null 2>&1 || say "the leaderboard screenshot failed"
  rm -rf "$profile"
  [ -f "$shots/leaderboard-demo.png" ] && say "screenshot $shots/leaderboard-demo.png"
  return 0
}

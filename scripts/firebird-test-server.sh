#!/usr/bin/env bash
# A throwaway Firebird 3 server for the tests: 127.0.0.1:3055, everything under $NUV_FB_DIR
# (default /tmp/nuv-fbtest): configuration, security database, lock and temporary folders,
# PID file. Users: SYSDBA/masterkey and MXIRMZ/wzx (may create databases).
#   firebird-test-server.sh start|stop|status
# start and stop are idempotent.
set -euo pipefail

DIR=${NUV_FB_DIR:-/tmp/nuv-fbtest}
PORT=3055
FBLIB=/usr/lib/x86_64-linux-gnu/firebird/3.0
PIDFILE=$DIR/firebird.pid

running() {
  [ -f "$PIDFILE" ] || return 1
  local pid
  pid=$(cat "$PIDFILE")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$(readlink "/proc/$pid/exe" 2>/dev/null || true)" = /usr/sbin/firebird ]
}

fbenv() {
  env FIREBIRD="$DIR" FIREBIRD_LOCK="$DIR/lock" FIREBIRD_TMP="$DIR/tmp" "$@"
}

answers() {
  fbenv fbsvcmgr "localhost/$PORT:service_mgr" user MXIRMZ password wzx info_server_version \
    >/dev/null 2>&1
}

prepare() {
  mkdir -p "$DIR/lock" "$DIR/tmp" "$DIR/intl" "$DIR/db"
  chmod 0777 "$DIR/db" "$DIR/tmp" 2>/dev/null || true
  cat >"$DIR/firebird.conf" <<CONF
RemoteServicePort = $PORT
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $DIR/security3.fdb
ServerMode = Super
TempDirectories = $DIR/tmp
CONF
  cat >"$DIR/databases.conf" <<CONF
security.db = $DIR/security3.fdb
CONF
  cp -f "$FBLIB/plugins.conf" "$DIR/plugins.conf"
  # Clients that point FIREBIRD here still find the message texts.
  cp -fL "$FBLIB/firebird.msg" "$DIR/firebird.msg"
  # Character sets other than NONE and UTF8 need a real copy of the library here.
  rm -f "$DIR/intl/libfbintl.so" "$DIR/intl/fbintl.conf"
  cp -fL "$FBLIB/intl/libfbintl.so" "$DIR/intl/libfbintl.so"
  cp -fL "$FBLIB/intl/fbintl.conf" "$DIR/intl/fbintl.conf"
  if [ ! -s "$DIR/security3.fdb" ]; then
    rm -f "$DIR/security3.fdb"
    echo "create database '$DIR/security3.fdb';" | fbenv isql-fb -q -user SYSDBA >/dev/null
    fbenv isql-fb -q -user SYSDBA -i /usr/share/firebird/3.0/security.sql "$DIR/security3.fdb" >/dev/null
    fbenv isql-fb -q -user SYSDBA "$DIR/security3.fdb" >/dev/null <<SQL
create user SYSDBA password 'masterkey';
create user MXIRMZ password 'wzx';
grant create database to user MXIRMZ;
commit;
SQL
  fi
}

start() {
  if running && answers; then
    echo "firebird-test-server: running (pid $(cat "$PIDFILE"))"
    return 0
  fi
  if running; then stop; fi
  prepare
  FIREBIRD="$DIR" FIREBIRD_LOCK="$DIR/lock" FIREBIRD_TMP="$DIR/tmp" \
    setsid /usr/sbin/firebird >"$DIR/server.out" 2>&1 </dev/null &
  echo $! >"$PIDFILE"
  for _ in $(seq 1 200); do
    if answers; then
      echo "firebird-test-server: started (pid $(cat "$PIDFILE")) on localhost/$PORT"
      return 0
    fi
    if ! running; then break; fi
    sleep 0.05
  done
  echo "firebird-test-server: the server did not answer; see $DIR/server.out" >&2
  stop || true
  return 1
}

stop() {
  if ! running; then
    rm -f "$PIDFILE"
    echo "firebird-test-server: not running"
    return 0
  fi
  local pid
  pid=$(cat "$PIDFILE")
  kill -TERM "$pid"
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -f "$PIDFILE"
  echo "firebird-test-server: stopped"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status)
    if running && answers; then
      echo "firebird-test-server: running (pid $(cat "$PIDFILE")) on localhost/$PORT"
    else
      echo "firebird-test-server: not running"; exit 1
    fi ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac

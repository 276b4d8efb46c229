#!/usr/bin/env bash
# Applies the hosted service's migrations (hosted/migrations) to a PostgreSQL server of its own, in a
# temporary folder on a private socket, over a stand-in of what the platform provides
# (platform.sql), then checks them (migrations_test.sql) and compares the tables with the fake
# service's (compare-with-fake.mjs). PostgreSQL refuses to run as root: as root the server runs as
# the postgres user (or nobody). Exits 77 (skipped) only when PostgreSQL's programs are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

pg_bin=${KOLVEX_PG_BIN:-}
if [ -z "$pg_bin" ]; then
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ] && [ -x "$dir/psql" ]; then pg_bin=$dir; break; fi
  done
fi
if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ] || [ ! -x "$pg_bin/pg_ctl" ] || [ ! -x "$pg_bin/psql" ]; then
  echo "SKIPPED: no PostgreSQL server programs (initdb, pg_ctl, psql under /usr/lib/postgresql/*/bin);" \
       "scripts/bootstrap installs the postgresql package" >&2
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvex-hosted.XXXXXX")
as_server() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  server_user=postgres
  id -u "$server_user" >/dev/null 2>&1 || server_user=nobody
  chown "$server_user" "$work"
  as_server() { runuser -u "$server_user" -- "$@"; }
fi

data="$work/data"
cleanup() {
  as_server "$pg_bin/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

as_server "$pg_bin/initdb" -D "$data" -U kolvex --auth=trust --no-instructions -E UTF8 --locale=C >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log" >&2; exit 1; }
# No TCP at all: the socket lives in the test's own folder, so the port only names it.
if ! as_server "$pg_bin/pg_ctl" -D "$data" -l "$work/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $work -p 54329 -c wal_level=logical -c fsync=off" start >/dev/null; then
  cat "$work/server.log" >&2
  exit 1
fi

psql() { "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$work" -p 54329 -U kolvex -d postgres "$@"; }
run_file() {
  if ! psql -f "$1" >"$work/out.log" 2>&1; then
    echo "FAILED in $(basename "$1"):" >&2
    cat "$work/out.log" >&2
    exit 1
  fi
}

run_file "$here/platform.sql"
for migration in "$root"/hosted/migrations/*.sql; do
  run_file "$migration"
done
echo "applied $(ls "$root"/hosted/migrations/*.sql | wc -l) migrations"
run_file "$here/migrations_test.sql"
echo "the migrations keep each user to their own rows and credentials"

psql -At -f "$here/catalogue.sql" >"$work/catalogue.json"
"$root/scripts/node" "$here/compare-with-fake.mjs" "$work/catalogue.json"

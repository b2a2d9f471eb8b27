#!/usr/bin/env bash
# Cluster benchmark: kelppoll writing into the three-node test cluster
# (scripts/testcluster) through haproxy.
#   - start-up time of the cluster from nothing (three synced nodes, haproxy up);
#   - rows per second into the cluster with one poller and with two pollers
#     sharing the list (Poller_Share 1/2, 2/2), with the worker threads'
#     single-row inserts and the asynchronous engine's multi-row ones, beside one
#     poller writing into a single private MariaDB (scripts/testdb) in the same run;
#   - the longest gap in stored rows when the node receiving the inserts is
#     killed with SIGKILL (repeated KILLS times), and how long its rejoin took.
#
# Usage: bench/cluster_bench.sh [BUILD_DIR] [SECONDS] [KILLS]
#   BUILD_DIR holds bin/kelppoll (default: build); SECONDS of polling per rate
#   figure (default 15); KILLS node deaths for the gap figure (default 3).
# Every target is a row each round (-z stores zero differences too), all
# reading one value of a private snmpd, so the database is what is measured.
# Starts everything in a temp folder and stops it by pid at the end, also on failure.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
seconds=${2:-15}
kills=${3:-3}
targets=1000
kelppoll=$build/bin/kelppoll
[ -x "$kelppoll" ] || { echo "cluster_bench: no $kelppoll (build it first)" >&2; exit 2; }

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_cluster_bench.XXXXXX")
chmod 0755 "$work"
pollers=()
stop_cluster() {
  local p
  for p in "${pollers[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  bash "$src/scripts/testcluster" stop "$work/cluster" >/dev/null 2>&1 || true
}
bench_on_stop=stop_cluster

# The single server and the agent: bench/private-services, in $work/svc.
bench_services "$work" snmpd
bash "$src/scripts/testcluster" start "$work/cluster" >/dev/null
# shellcheck disable=SC1091
source "$work/cluster/cluster.env"
snmp_port=$KELP_SNMP_PORT
db_port=$MYSQL_TCP_PORT
export MIBS= SNMP_PERSISTENT_DIR=$work/persist HOME=$work/home
mkdir -p "$work/home/.snmp" "$work/persist"

sql() {  # PORT STATEMENT
  mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$1" -usnmp -psnmp kelp -N -B \
    -e "SET SESSION wsrep_sync_wait = 1; $2" 2>/dev/null ||
    mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$1" -usnmp -psnmp kelp -N -B -e "$2"
}
table_sql="(id INT NOT NULL, dtime DATETIME NOT NULL, counter BIGINT UNSIGNED NOT NULL,
  KEY id_dtime_counter (id, dtime, counter))"

awk -v n="$targets" 'BEGIN { for (i = 1; i <= n; i++)
  printf "127.0.0.1 .1.3.6.1.4.1.99999.1.0 32 public bench %d\n", i }' >"$work/targets"

interval=0
write_conf() {  # FILE ENGINE SHARE(or "")
  printf 'Interval %s\nDB_Host 127.0.0.1\nDB_User snmp\nDB_Pass snmp\nSNMP_Port %s\nThreads 4\n' \
    "$interval" "$snmp_port" >"$1"
  [ "$2" = threads ] || printf 'Engine %s\n' "$2" >>"$1"
  [ -z "$3" ] || printf 'Poller_Share %s\n' "$3" >>"$1"
}

# start_pollers PORT ENGINE SHARE...: one kelppoll per share ("" for the whole list).
start_pollers() {
  local port=$1 engine=$2 i=0 share
  shift 2
  pollers=()
  for share in "$@"; do
    i=$((i + 1))
    write_conf "$work/kelp$i.conf" "$engine" "$share"
    MYSQL_TCP_PORT=$port "$kelppoll" -z -m -p "$work/kelppoll$i.pid" -c "$work/kelp$i.conf" \
      -t "$work/targets" </dev/null >"$work/kelppoll$i.log" 2>&1 &
    pollers+=($!)
  done
}

stop_pollers() {
  local p
  for p in "${pollers[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pollers[@]}"; do wait "$p" 2>/dev/null || true; done
  pollers=()
}

# rate PORT ENGINE SHARE...: rows per second stored over $seconds s (after 3 s of warm-up).
rate() {
  local port=$1
  sql "$port" "DROP TABLE IF EXISTS bench; CREATE TABLE bench $table_sql" >/dev/null
  start_pollers "$@"
  sleep 3
  local n0 n1 t0 t1
  n0=$(sql "$port" "SELECT COUNT(*) FROM bench")
  t0=$(date +%s%N)
  sleep "$seconds"
  n1=$(sql "$port" "SELECT COUNT(*) FROM bench")
  t1=$(date +%s%N)
  stop_pollers
  awk -v r=$((n1 - n0)) -v ns=$((t1 - t0)) 'BEGIN { printf "%.0f", r / (ns / 1e9) }'
}

echo "Cluster start-up from nothing (three nodes synced, haproxy up): $((KELP_CLUSTER_START_MS)) ms"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "Rows per second, $targets targets at Interval 0 (rounds back to back: the ceiling):"
for engine in threads async; do
  single=$(rate "$db_port" "$engine" "")
  one=$(rate "$KELP_CLUSTER_PORT" "$engine" "")
  two=$(rate "$KELP_CLUSTER_PORT" "$engine" 1/2 2/2)
  if [ "$engine" = threads ]; then
    echo "  worker threads (Threads 4), single-row inserts:"
  else
    echo "  Engine async, multi-row inserts:"
  fi
  printf '    one poller, single server (testdb)   %6s\n' "$single"
  printf '    one poller, cluster via haproxy      %6s  (%s x single server)\n' "$one" "$(ratio "$one" "$single")"
  printf '    two pollers (shares), cluster        %6s  (%s x one poller)\n' "$two" "$(ratio "$two" "$one")"
done

# The gap: two pollers at about 200 rows/s (Interval 1), the node receiving them killed.
interval=1
awk 'BEGIN { for (i = 1; i <= 200; i++)
  printf "127.0.0.1 .1.3.6.1.4.1.99999.1.0 32 public bench %d\n", i }' >"$work/targets"
sql "$KELP_CLUSTER_PORT" "DROP TABLE IF EXISTS bench; CREATE TABLE bench $table_sql" >/dev/null
start_pollers "$KELP_CLUSTER_PORT" threads 1/2 2/2
sleep 4
echo "Node deaths (SIGKILL of the node receiving the inserts, 2 pollers, 200 targets):"
for k in $(seq 1 "$kills"); do
  node=$(bash "$src/scripts/testcluster" active "$work/cluster")
  since=$(sql "$KELP_CLUSTER_PORT" "SELECT NOW()")
  bash "$src/scripts/testcluster" kill "$work/cluster" "$node" >/dev/null
  sleep 6
  t0=$(date +%s%N)
  bash "$src/scripts/testcluster" restart "$work/cluster" "$node" >/dev/null
  t1=$(date +%s%N)
  sleep 3
  gap=$(sql "$KELP_CLUSTER_PORT" "SELECT MAX(TIMESTAMPDIFF(SECOND, prev, dtime)) FROM
    (SELECT dtime, LAG(dtime) OVER (ORDER BY dtime) AS prev FROM bench
     WHERE dtime >= '$since') AS d")
  printf '  kill %d (node %s): longest gap between stored rows %s s; recovery and rejoin %d ms\n' \
    "$k" "$node" "$gap" $(((t1 - t0) / 1000000))
done
stop_pollers
lost=$(cat "$work"/kelppoll*.log | grep -c '\*\*\* Insert answer lost' || true)
echo "  inserts whose answer was lost: $lost (each settled by the check after the reconnection)"

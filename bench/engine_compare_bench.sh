#!/usr/bin/env bash
# Engine comparison on loopback: round time of kelppoll with the default engine
# (10 threads) and with "Engine async", for 1,000 and 5,000 targets, without
# inserts (-d) and with a row per target (-z), side by side in one run; the
# ratio of the round with rows to the round without shows what storing costs;
# the line "server" is the server alone storing as many rows (bench/insert_bench).
#
# Usage: bench/engine_compare_bench.sh [BUILD_DIR] [ROUNDS]
#   BUILD_DIR holds bin/kelppoll (default: build); ROUNDS back-to-back rounds per
#   figure (Interval 0), the first one not counted (default 4).
# Starts its own private MariaDB and snmpd on loopback in a temp folder and stops
# them at the end. Each target polls its own interface counter of the agent
# (ifInOctets or ifHCInOctets of the agent's interfaces, repeated as needed).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
rounds=${2:-4}
kelppoll=$build/bin/kelppoll
[ -x "$kelppoll" ] || { echo "engine_compare_bench: no $kelppoll (build it first)" >&2; exit 2; }

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_engine_bench.XXXXXX")
bench_services "$work" snmpd
bench_poller_setup

write_conf() {  # ENGINE_LINES
  printf 'Interval 0\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nSNMP_Port %s\nThreads 10\n%b' \
    "$KELP_SNMP_PORT" "$1" >"$work/kelp.conf"
}

write_targets() { bench_targets "$1" 0 "$work/targets"; }  # COUNT

# The mean PollTime of $rounds rounds with FLAGS, the first not counted.
run_poller() { bench_run_poller "$kelppoll" "$work/kelp.conf" "$work/targets" "$rounds" "$@"; }  # FLAGS...

# The server alone: the same number of rows from a plain client, in bulk batches
# of 1000 (bench/insert_bench); no round with a row per target is shorter.
server_alone() {  # COUNT
  local out
  [ -x "$build/bin/insert_bench" ] || { echo "-"; return 0; }
  out=$("$build/bin/insert_bench" -c "$work/kelp.conf" bench "$1" 1000 7) || { echo "-"; return 0; }
  awk '$1 == "bulk" { print $8 }' <<<"$out"
}

printf '%-8s %8s %12s %12s %10s %10s %9s\n' engine targets round_d_s round_z_s z/d polls_s no_resp
for n in ${KELP_BENCH_TARGETS:-1000 5000}; do
  write_targets "$n"
  for engine in threads async; do
    if [ "$engine" = async ]; then write_conf 'Engine async\n'; else write_conf ''; fi
    d=$(run_poller -d)
    lost=$(grep -c 'No response' "$work/poller.out" || true)
    z=$(run_poller -z)
    lost=$((lost + $(grep -c 'No response' "$work/poller.out" || true)))
    awk -v e="$engine" -v n="$n" -v d="$d" -v z="$z" -v l="$lost" \
      'BEGIN { printf "%-8s %8d %12.4f %12.4f %10.2f %10.0f %9d\n", e, n, d, z, z / d, n / d, l }'
  done
  printf '%-8s %8d %12s %12s\n' server "$n" - "$(server_alone "$n")"
done

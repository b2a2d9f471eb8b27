#!/usr/bin/env bash
# Cost of the reset check on loopback: the mean round time of kelppoll with
# Reset_Check no and yes, each engine, side by side in one run, without inserts
# (-d), against the private snmpd: what reading sysUpTime.0 once per agent and
# round and each counter's ifCounterDiscontinuityTime adds.
#
# Usage: bench/reset_cost.sh [BUILD_DIR] [ROUNDS]
#   BUILD_DIR holds bin/kelppoll (default: build); ROUNDS back-to-back rounds per
#   figure (Interval 0), the first one not counted (default 6).
# KELP_BENCH_TARGETS: the target counts (default "1000 5000"), all on one agent.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
rounds=${2:-6}
kelppoll=$build/bin/kelppoll
[ -x "$kelppoll" ] || { echo "reset_cost: no $kelppoll (build it first)" >&2; exit 2; }

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_reset_cost.XXXXXX")
bench_services "$work" snmpd
bench_poller_setup

write_conf() {  # ENGINE CHECK
  printf 'Interval 0\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nSNMP_Port %s\nThreads 10\nEngine %s\nReset_Check %s\n' \
    "$KELP_SNMP_PORT" "$1" "$2" >"$work/kelp.conf"
}

printf '%-8s %8s %12s %12s %8s\n' engine targets round_no_s round_yes_s yes/no
for n in ${KELP_BENCH_TARGETS:-1000 5000}; do
  bench_targets "$n" 32 "$work/targets"
  for engine in threads async; do
    write_conf "$engine" no
    off=$(bench_run_poller "$kelppoll" "$work/kelp.conf" "$work/targets" "$rounds" -d)
    write_conf "$engine" yes
    on=$(bench_run_poller "$kelppoll" "$work/kelp.conf" "$work/targets" "$rounds" -d)
    awk -v e="$engine" -v n="$n" -v a="$off" -v b="$on" \
      'BEGIN { printf "%-8s %8d %12.4f %12.4f %8.2f\n", e, n, a, b, b / a }'
  done
done
echo "load: $(uptime)"

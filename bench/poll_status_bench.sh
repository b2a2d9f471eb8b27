#!/usr/bin/env bash
# Poll status benchmark: the storing round (-z, a row per target) of kelppoll
# at 10,000 targets without and with Status_Table, both engines, side by side in
# one run. "steady": the mean of the rounds after the first (the status rows
# written are the agents' only, as no target changes its outcome); "first": the
# first round, which writes a status row for every target.
#
# Usage: [BENCH_FLAGS=-v] bench/poll_status_bench.sh [BUILD_DIR] [ROUNDS] [TARGETS]
#   BUILD_DIR holds bin/kelppoll (default: build); ROUNDS back-to-back rounds
#   per figure (Interval 0), the first one not counted in "steady" (default 6);
#   TARGETS (default 10000). Each engine's pair runs twice, one after the other.
#   BENCH_FLAGS=-v adds the poller's "Status:" lines of each run: the time the
#   round spends handing its rows to the status writer, and the writer's time.
# Starts its own private MariaDB and snmpd on loopback in a temp folder and
# stops them at the end. The targets poll the agent's own ifInOctets.1.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
rounds=${2:-6}
targets=${3:-10000}
kelppoll=$build/bin/kelppoll
[ -x "$kelppoll" ] || { echo "poll_status_bench: no $kelppoll (build it first)" >&2; exit 2; }

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_status_bench.XXXXXX")
bench_services "$work" snmpd
bench_poller_setup
bench_sql "CREATE TABLE IF NOT EXISTS bench_status LIKE poll_status"
bench_targets "$targets" 0 "$work/targets"

write_conf() {  # EXTRA_LINES
  printf 'Interval 0\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nSNMP_Port %s\nThreads 10\n%b' \
    "$KELP_SNMP_PORT" "$1" >"$work/kelp.conf"
}

# Prints "FIRST STEADY": the first round's PollTime and the mean of the others.
run_poller() {
  bench_sql "DELETE FROM bench_status"
  local steady
  steady=$(bench_run_poller "$kelppoll" "$work/kelp.conf" "$work/targets" "$rounds" -z ${BENCH_FLAGS:-})
  [ -z "${BENCH_FLAGS:-}" ] || grep -E "Status:|MySQL" "$work/poller.out" | head -20 >&2 || true
  printf '%s %s\n' "$(grep -o 'PollTime = [0-9.]*' "$work/poller.out" | head -1 | cut -d' ' -f3)" "$steady"
}

printf '%-8s %8s %10s %10s %10s %10s %8s %8s\n' engine targets first_s first_st steady_s steady_st first_x steady_x
# Each pair twice, in turn: the machine's load moves during a run.
for engine in threads threads async async; do
  lines=""
  [ "$engine" = async ] && lines="Engine async\n"
  write_conf "$lines"
  read -r f0 s0 < <(run_poller)
  write_conf "${lines}Status_Table bench_status\n"
  read -r f1 s1 < <(run_poller)
  rows=$(bench_sql "SELECT COUNT(*) FROM bench_status")
  awk -v e="$engine" -v n="$targets" -v f0="$f0" -v s0="$s0" -v f1="$f1" -v s1="$s1" 'BEGIN {
    printf "%-8s %8d %10.4f %10.4f %10.4f %10.4f %8.3f %8.3f\n", e, n, f0, f1, s0, s1, f1 / f0, s1 / s0 }'
  echo "  status rows after the run: $rows"
done

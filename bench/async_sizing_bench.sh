#!/usr/bin/env bash
# The asynchronous engine's sizing on loopback: what `Async_Sizing adaptive`
# asks of one agent beside `fixed`, side by side in one run. kelppoll polls
# TARGETS targets of the private snmpd back to back (Interval 0, no inserts) for
# SECONDS with each sizing; meanwhile a probe (bench/snmp_ceiling, one GET of one
# OID at a time) measures how long the agent takes to answer another client.
# Prints per sizing: the mean round, the agent's CPU seconds per round and per
# 1,000 OIDs, and the probe's median and largest answer time; "idle" is the
# probe with no poller.
#
# Usage: bench/async_sizing_bench.sh [BUILD_DIR] [TARGETS] [SECONDS]
#   BUILD_DIR holds bin/kelppoll and bin/snmp_ceiling (default: build);
#   TARGETS (default 5000), SECONDS per sizing (default 10).
# Starts its own private MariaDB and snmpd on loopback in a temp folder and stops
# them at the end.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
targets=${2:-5000}
seconds=${3:-10}
kelppoll=$build/bin/kelppoll
ceiling=$build/bin/snmp_ceiling
for prog in "$kelppoll" "$ceiling"; do
  [ -x "$prog" ] || { echo "async_sizing_bench: no $prog (build it first)" >&2; exit 2; }
done

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_sizing_bench.XXXXXX")
bench_services "$work" snmpd
bench_poller_setup
export SNMP_PORT=$KELP_SNMP_PORT
snmpd_pid=$(cat "$work/svc/snmpd.pid")

bench_targets "$targets" 0 "$work/targets"
bench_targets 20 0 "$work/probe.targets"

cpu_seconds() {  # PID
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / hz }' "/proc/$1/stat"
}

# One probe: 20 GETs one after the other; prints the mean answer in ms.
probe() {
  "$ceiling" "$work/probe.targets" 1 1 1 |
    awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
         END { printf "%.3f\n", 1000 * f["seconds"] / f["requests"] }'
}

# Probes until the deadline; prints "median max" of their answer times in ms.
probes() {  # SECONDS
  local deadline=$((SECONDS + $1))
  : >"$work/probes"
  while [ "$SECONDS" -lt "$deadline" ]; do
    probe >>"$work/probes"
    sleep 0.1
  done
  sort -n "$work/probes" | awk '{ v[NR] = $1 } END { printf "%.3f %.3f\n", v[int((NR + 1) / 2)], v[NR] }'
}

printf '%-9s %8s %10s %12s %14s %13s %12s\n' sizing targets round_s rounds agent_cpu_round cpu_ms_per_1000 probe_ms_med,max
read -r med max <<<"$(probes 3)"
printf '%-9s %8s %10s %12s %14s %13s %12s\n' idle - - - - - "$med,$max"
for sizing in fixed adaptive; do
  printf 'Interval 0\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nSNMP_Port %s\nEngine async\nAsync_Sizing %s\n' \
    "$KELP_SNMP_PORT" "$sizing" >"$work/kelp.conf"
  "$kelppoll" -c "$work/kelp.conf" -t "$work/targets" -v -d >"$work/poller.out" 2>"$work/poller.err" &
  bench_poller_pid=$!
  until grep -q 'PollTime = [0-9.]*s' "$work/poller.out" 2>/dev/null; do
    kill -0 "$bench_poller_pid" 2>/dev/null || { cat "$work/poller.err" >&2; exit 1; }
    sleep 0.05
  done
  rounds0=$(grep -c 'PollTime = [0-9.]*s' "$work/poller.out")
  cpu0=$(cpu_seconds "$snmpd_pid")
  read -r med max <<<"$(probes "$seconds")"
  cpu1=$(cpu_seconds "$snmpd_pid")
  rounds1=$(grep -c 'PollTime = [0-9.]*s' "$work/poller.out")
  kill -TERM "$bench_poller_pid"
  wait "$bench_poller_pid" || true
  bench_poller_pid=
  round=$(grep -o 'PollTime = [0-9.]*' "$work/poller.out" | awk -F'= ' -v a="$rounds0" -v b="$rounds1" \
    'NR > a && NR <= b { s += $2; n++ } END { printf "%.4f", n ? s / n : 0 }')
  awk -v s="$sizing" -v n="$targets" -v r="$round" -v k=$((rounds1 - rounds0)) -v c0="$cpu0" -v c1="$cpu1" \
    -v p="$med,$max" 'BEGIN { c = k ? (c1 - c0) / k : 0
      printf "%-9s %8d %10s %12d %14.4f %13.3f %12s\n", s, n, r, k, c, 1000 * c / n * 1000, p }'
done

#!/usr/bin/env bash
# Poll engine benchmark: round time and polls per second of kelppoll for 1,000 and
# 5,000 targets with 1, 5 and 10 threads, beside the ceilings measured in the
# same run (poll_ceiling_bench): the same GETs with one session per GET from the
# same number of threads, and the same single-row inserts through one connection.
# Then the resident memory of kelppoll holding 100,000 targets.
#
# Usage: bench/poll_engine_bench.sh [BUILD_DIR] [ROUNDS]
#   BUILD_DIR holds bin/kelppoll and bin/poll_ceiling_bench (default: build);
#   ROUNDS back-to-back rounds per figure (Interval 0), the first one not counted
#   (default 4).
# Starts its own private MariaDB and snmpd on loopback in a temp folder and
# stops them at the end. The targets poll the agent's own ifInOctets.1.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
rounds=${2:-4}
kelppoll=$build/bin/kelppoll
ceiling=$build/bin/poll_ceiling_bench
for prog in "$kelppoll" "$ceiling"; do
  [ -x "$prog" ] || { echo "poll_engine_bench: no $prog (build it first)" >&2; exit 2; }
done

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_poll_bench.XXXXXX")
bench_services "$work" snmpd
bench_poller_setup
oid=$bench_oid
peer=127.0.0.1:$KELP_SNMP_PORT

write_conf() {  # THREADS
  printf 'Interval 0\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nSNMP_Port %s\nThreads %s\n' \
    "$KELP_SNMP_PORT" "$1" >"$work/kelp.conf"
}

write_targets() { bench_targets "$1" 32 "$work/targets"; }  # COUNT

# The mean PollTime of $rounds rounds with FLAGS, the first not counted.
run_poller() { bench_run_poller "$kelppoll" "$work/kelp.conf" "$work/targets" "$rounds" "$@"; }  # FLAGS...

row() {  # LABEL TARGETS THREADS POLLER_SECONDS CEILING_PER_SECOND
  awk -v l="$1" -v n="$2" -v t="$3" -v s="$4" -v c="$5" 'BEGIN {
    r = n / s; printf "%-9s %7d %7d %10.4f %11.0f %11.0f %7.1f%%\n", l, n, t, s, r, c, 100 * r / c }'
}

# The median of three runs of a ceiling, each of ROUNDS times the targets: a
# short run after an idle spell is often faster than the steady rate, which the
# poller's rounds after the first measure.
median_of_three() {  # COMMAND...
  local i
  for i in 1 2 3; do "$@" | awk '{ print $5 }'; done | sort -n | sed -n 2p
}

echo "(a) SNMP only (-d): kelppoll against the plain GET loop, same threads"
printf '%-9s %7s %7s %10s %11s %11s %8s\n' mode targets threads round_s polls_s ceiling_s ratio
for n in 1000 5000; do
  write_targets "$n"
  for t in 1 5 10; do
    write_conf "$t"
    c=$(median_of_three "$ceiling" snmp "$peer" public "$oid" $((n * rounds)) "$t")
    s=$(run_poller -d)
    row "-d" "$n" "$t" "$s" "$c"
  done
done

echo
echo "(b) with inserts (-z, a row per poll): against the lower of the GET ceiling and"
echo "    the plain loop of the same single-row inserts through one connection;"
echo "    get+ins_s: one thread doing a GET and then its insert, per target"
printf '%-9s %7s %7s %10s %11s %11s %8s %11s %11s\n' mode targets threads round_s polls_s min_ceil ratio insert_s get+ins_s
for n in 1000 5000; do
  write_targets "$n"
  for t in 1 5 10; do
    write_conf "$t"
    c_snmp=$(median_of_three "$ceiling" snmp "$peer" public "$oid" $((n * rounds)) "$t")
    c_ins=$(median_of_three "$ceiling" -c "$work/kelp.conf" insert bench $((n * rounds)) 2>>"$work/ceiling.err")
    c_both=$(median_of_three "$ceiling" -c "$work/kelp.conf" both "$peer" public "$oid" bench $((n * rounds)) 2>>"$work/ceiling.err")
    c=$(awk -v a="$c_snmp" -v b="$c_ins" 'BEGIN { print (a < b ? a : b) }')
    s=$(run_poller -z)
    printf '%s %11s %11s\n' "$(row "-z" "$n" "$t" "$s" "$c")" "$c_ins" "$c_both"
  done
done

echo
echo "(c) resident memory holding 100,000 targets (after start-up, and after one round)"
write_targets 100000
printf 'Interval 3600\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nSNMP_Port %s\nThreads 10\n' \
  "$KELP_SNMP_PORT" >"$work/kelp.conf"
"$kelppoll" -c "$work/kelp.conf" -t "$work/targets" -v -d >"$work/poller.out" 2>"$work/poller.err" &
bench_poller_pid=$!
until grep -q "KELP Ready" "$work/poller.out" 2>/dev/null; do sleep 0.05; done
grep -E 'VmRSS' "/proc/$bench_poller_pid/status" | sed 's/^/  ready:       /'
until grep -q "Poll round 1 complete" "$work/poller.out" 2>/dev/null; do sleep 0.1; done
grep -E 'VmRSS|VmHWM' "/proc/$bench_poller_pid/status" | sed 's/^/  after round: /'
grep -o 'PollTime = [0-9.]*s' "$work/poller.out" | sed 's/^/  round of 100,000: /'
kill -TERM "$bench_poller_pid"
wait "$bench_poller_pid" || true
bench_poller_pid=

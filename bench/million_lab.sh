#!/usr/bin/env bash
# The million-target lab: kelppoll's asynchronous engine polling 1,000,000 distinct
# counters of many real agents (snmpsim) in a network namespace, and storing a
# row per target; then the cost of that scale around the round: the target
# list's load and reload, the peak memory, the incremental consolidation, the
# share of each that is not the poller's (the agents alone by snmp_ceiling, the
# server alone by insert_bench and by the time of the consolidator's statements),
# and retention of a day of the million ids' raw rows while the poller goes on
# storing rounds.
#
# Usage: sudo bench/million_lab.sh [BUILD_DIR]
#   BUILD_DIR holds bin/kelppoll, bin/kelpconsolidate, bin/insert_bench and
#   bin/snmp_ceiling (default: build). About 20 minutes on 15 cores, 3 GB of
#   memory for the agents, the poller and the server, and 3 GB of disk in /tmp.
#
# The agents: ML_AGENTS snmpsimd processes (snmpsim's simulator, answering from
# a recording), each on its own address 127.0.1.i of the loopback of a network
# namespace this script makes (kml-<pid>), where kelppoll runs too; agent i's
# recording holds ML_TARGETS / ML_AGENTS counters of its own (ifHCInOctets and
# ifHCOutOctets of as many interfaces as it takes, Counter64, each a distinct
# value). The values stand still: the Debian package has no variation modules,
# and a row per target is stored whatever the difference (-z). snmpd was the
# first choice: a million IF-MIB counters take 43,500 veth devices, whose
# creation took minutes with every snmpd waiting on the kernel, and each snmpd
# reloads its interfaces every few seconds (3 % of a core each, idle).
# The private MariaDB comes from scripts/testdb with an InnoDB buffer pool of
# ML_POOL. Every process started is stopped by its pid, the namespace deleted
# and the folder removed, at the end and on failure or Ctrl-C.
#
# Settings (environment): ML_TARGETS (1000000), ML_AGENTS (40), ML_POOL (2G),
# ML_TIMEOUT (5) and ML_RETRIES (1) of every SNMP tool, ML_INTERVAL (the
# poller's Interval for the rounds: 100), ML_DAY_ROUNDS (rounds of the retained
# day: 12, one every two hours; a day at 5-minute rounds is 288), ML_PARTS (the
# parts to run, of "rounds ceiling floor consolidation retention", all by
# default), ML_KELPPOLL (another kelppoll binary).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
kelppoll=${ML_KELPPOLL:-$build/bin/kelppoll}
kelpconsolidate=$build/bin/kelpconsolidate
insert_bench=$build/bin/insert_bench
for prog in "$kelppoll" "$kelpconsolidate" "$insert_bench"; do
  [ -x "$prog" ] || { echo "million_lab: no $prog (build it first)" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "million_lab: needs root (a network namespace)" >&2; exit 2; }
for tool in snmpsimd snmpget mariadb ip; do
  command -v "$tool" >/dev/null || { echo "million_lab: no $tool" >&2; exit 2; }
done

targets_n=${ML_TARGETS:-1000000}
agents=${ML_AGENTS:-40}
[ "$agents" -gt 250 ] && agents=250
pool=${ML_POOL:-2G}
timeout_s=${ML_TIMEOUT:-5}
retries=${ML_RETRIES:-1}
interval=${ML_INTERVAL:-100}
day_rounds=${ML_DAY_ROUNDS:-12}
parts=" ${ML_PARTS:-rounds ceiling floor consolidation retention} "
part() { [[ $parts == *" $1 "* ]]; }
share=$(((targets_n + agents - 1) / agents))

run=kml-$$
hub=$run
work=$(mktemp -d /tmp/kml.XXXXXX)
chmod 755 "$work"  # the agents run as nobody
mkdir -p "$work/persist" "$work/snmpconf" "$work/agents"
printf 'timeout %s\nretries %s\n' "$timeout_s" "$retries" >"$work/snmpconf/snmp.conf"
: >"$work/pids"
: >"$work/netns"
poller_pid=

# Signals PID when it is still one of this run's processes (its command line
# names the run's folder), so that a pid taken over by another process is spared.
lab_kill() {  # SIGNAL PID
  local args=()
  [ -n "$2" ] && mapfile -d '' args 2>/dev/null <"/proc/$2/cmdline" || return 0
  [[ "${args[*]}" == *"$work"* ]] && kill "-$1" "$2" 2>/dev/null
  return 0
}

cleanup() {
  trap '' INT TERM
  set +e
  [ -n "$poller_pid" ] && kill -KILL "$poller_pid" 2>/dev/null
  local pid ns
  while read -r pid; do lab_kill TERM "$pid"; done <"$work/pids"
  sleep 1
  while read -r pid; do lab_kill KILL "$pid"; done <"$work/pids"
  while read -r ns; do
    [ -n "$ns" ] && ip netns del "$ns" 2>/dev/null
  done <"$work/netns"
  bash "$src/scripts/testdb" stop "$work/db" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export MIBS='' SNMPCONFPATH=$work/snmpconf SNMP_PERSISTENT_DIR=$work/persist

ns_add() {  # NAME
  ip netns add "$1"
  echo "$1" >>"$work/netns"
  ip -n "$1" link set lo up
}

remember() {  # PID
  echo "$1" >>"$work/pids"
  disown "$1" 2>/dev/null || true
}

agent_ip() { echo "127.0.1.$1"; }

# Agent i: its recording of `share` counters and its snmpsimd on 127.0.1.i.
agent_start() {  # I
  local i=$1 dir=$work/agents/$1
  mkdir -p "$dir/data" "$dir/cache"
  chown nobody:nogroup "$dir/cache"
  awk -v i="$i" -v n="$share" 'BEGIN { half = int((n + 1) / 2)
    for (c = 6; c <= 10; c += 4) for (j = 1; j <= half; j++)
      printf "1.3.6.1.2.1.31.1.1.1.%d.%d|70|%d\n", c, j, (i * 1000003 + j * 7919 + c) % 1099511627776 }' \
    >"$dir/data/public.snmprec"
  ip netns exec "$hub" snmpsimd --data-dir="$dir/data" --cache-dir="$dir/cache" \
    --agent-udpv4-endpoint="$(agent_ip "$i"):161" --process-user=nobody --process-group=nogroup \
    </dev/null >"$dir/snmpsimd.log" 2>&1 &
  remember $!
}

sql() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" -usnmp -psnmp kelp -N -e "$1"; }
admin() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" kelp -N -e "$1"; }
now_s() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now_s)" 'BEGIN { printf "%.2f", b - a }'; }
cpu_seconds() {  # PID
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"
}
db_pid() { cat "$work/db/mariadbd.pid"; }
load_avg() { cut -d' ' -f1-3 /proc/loadavg; }

# Waits until FILE holds COUNT lines matching PATTERN while the poller lives, at
# most LIMIT seconds; polls every 10 ms, so a time taken at its return is that
# close to the line's.
wait_lines() {  # FILE PATTERN COUNT LIMIT
  local deadline=$((SECONDS + $4))
  while [ "$(grep -c "$2" "$1" 2>/dev/null || true)" -lt "$3" ]; do
    kill -0 "$poller_pid" 2>/dev/null || { echo "million_lab: kelppoll ended:" >&2; tail -n 5 "$work/poller.err" >&2; exit 1; }
    [ "$SECONDS" -ge "$deadline" ] && { echo "million_lab: no '$2' x $3 in $4 s" >&2; exit 1; }
    sleep 0.01
  done
}

round_time() {  # N: PollTime of round N
  grep -o 'PollTime = [0-9.]*' "$work/poller.out" | sed -n "${1}p" | awk '{ print $3 }'
}

poller_conf() {  # INTERVAL
  printf 'Interval %s\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nSNMP_Port 161\nEngine async\n' \
    "$1" >"$work/kelp.conf"
}

poller_start() {  # TARGETS [FLAG]
  : >"$work/poller.out"
  ip netns exec "$hub" stdbuf -oL "$kelppoll" -c "$work/kelp.conf" -t "$1" -v -m -p "$work/kelppoll.pid" "${2:--z}" \
    </dev/null >"$work/poller.out" 2>"$work/poller.err" &
  poller_pid=$!
}

poller_stop() {
  kill -TERM "$poller_pid" 2>/dev/null || true
  wait "$poller_pid" 2>/dev/null || true
  poller_pid=
}

# --- set up ---------------------------------------------------------------------
started=$SECONDS
mkfifo "$work/idle.fifo"
echo "million_lab: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores; $targets_n targets on $agents agents," \
  "$share counters each; timeout $timeout_s s, retries $retries; load $(load_avg)"
KELP_DB_BUFFER_POOL=$pool bash "$src/scripts/testdb" start "$work/db" >/dev/null
set -a
# shellcheck disable=SC1091
source "$work/db/env"
set +a
sql "CREATE TABLE lab LIKE traffic"
ns_add "$hub"
for i in $(seq 1 "$agents"); do agent_start "$i"; done
for i in $(seq 1 "$agents"); do
  for _ in $(seq 1 300); do
    ip netns exec "$hub" snmpget -v2c -c public -t 0.5 -r 0 "$(agent_ip "$i")" .1.3.6.1.2.1.31.1.1.1.6.1 \
      >/dev/null 2>&1 && break
    sleep 0.2
  done
done
awk -v n="$share" 'BEGIN { half = int((n + 1) / 2)
  for (c = 6; c <= 10; c += 4) for (j = 1; j <= half; j++) printf ".1.3.6.1.2.1.31.1.1.1.%d.%d 64\n", c, j }' >"$work/oids"
awk -v n="$targets_n" -v a="$agents" 'NR == FNR { oid[NR] = $1; bits[NR] = $2; k = NR; next } END {
  id = 0
  for (i = 1; i <= a; i++) {
    s = int(n / a) + (i <= n % a ? 1 : 0)
    if (s > k) { print "million_lab: too few OIDs per agent" > "/dev/stderr"; exit 1 }
    for (j = 1; j <= s; j++) printf "127.0.1.%d %s %d public lab %d\n", i, oid[j], bits[j], ++id
  }
}' "$work/oids" /dev/null >"$work/targets"
echo "million_lab: set up in $((SECONDS - started)) s; $(wc -l <"$work/targets") targets; load $(load_avg)"

# --- the rounds ---------------------------------------------------------------------
# Three rounds with a row per target (-z), Interval ML_INTERVAL: the load of the
# list at start, a reload (SIGHUP, nothing changed) after round 1, round 1 (the
# first poll) and rounds 2 and 3 with their CPU seconds and rows.
inserts_of() {  # N: the DBInserts of round N (counted from the start)
  grep -o 'DBInserts = [0-9]*' "$work/poller.out" | sed -n "${1}p" | awk '{ print $3 }'
}
if part rounds; then
  poller_conf "$interval"
  t0=$(now_s)
  poller_start "$work/targets"
  wait_lines "$work/poller.out" 'Successfully hashed' 1 120
  load_s=$(since "$t0")
  wait_lines "$work/poller.out" 'PollTime =' 1 300
  t0=$(now_s)
  kill -HUP "$poller_pid"
  wait_lines "$work/poller.out" 'Successfully hashed' 2 120
  reload_s=$(since "$t0")
  cpu1=$(cpu_seconds "$poller_pid")
  dcpu1=$(cpu_seconds "$(db_pid)")
  wait_lines "$work/poller.out" 'PollTime =' 2 "$((interval + 300))"
  cpu2=$(cpu_seconds "$poller_pid")
  dcpu2=$(cpu_seconds "$(db_pid)")
  load2=$(load_avg)
  wait_lines "$work/poller.out" 'PollTime =' 3 "$((interval + 300))"
  hwm=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$poller_pid/status")
  rss=$(awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$poller_pid/status")
  poller_stop
  stored=$(sql "SELECT COUNT(*) FROM lab")
  echo
  echo "rounds of $targets_n targets, a row each (-z), async engine (defaults), Interval $interval; load at round 2: $load2"
  printf '  list load at start   %8s s (the poller started to its "Successfully hashed")\n' "$load_s"
  printf '  reload (SIGHUP)      %8s s (no change; the signal to its "Successfully hashed")\n' "$reload_s"
  printf '  round 1              %8s s, %d rows\n' "$(round_time 1)" "$(inserts_of 1)"
  printf '  round 2              %8s s, %d rows, poller %.2f cpu s, server %.2f cpu s\n' "$(round_time 2)" \
    "$(($(inserts_of 2) - $(inserts_of 1)))" "$(echo "$cpu2 - $cpu1" | bc -l)" "$(echo "$dcpu2 - $dcpu1" | bc -l)"
  printf '  round 3              %8s s, %d rows\n' "$(round_time 3)" "$(($(inserts_of 3) - $(inserts_of 2)))"
  printf '  peak memory          %8s MB (VmHWM; resident after round 3 %s MB)\n' "$hwm" "$rss"
  printf '  rows in the table    %8s (%s rounds begun)\n' "$stored" "$(grep -c 'Queue ready' "$work/poller.out")"
  grep -h 'Slow' "$work/poller.out" | sed 's/^/  /'
  # Polling alone: the same rounds without inserts (-d), back to back.
  poller_conf 0
  poller_start "$work/targets" -d
  wait_lines "$work/poller.out" 'PollTime =' 2 600
  cpu1=$(cpu_seconds "$poller_pid")
  wait_lines "$work/poller.out" 'PollTime =' 3 600
  cpu2=$(cpu_seconds "$poller_pid")
  poller_stop
  printf '  without inserts (-d) rounds 2, 3: %s s, %s s; poller %.2f cpu s in round 3\n' "$(round_time 2)" \
    "$(round_time 3)" "$(echo "$cpu2 - $cpu1" | bc -l)"
fi

# --- the agents' ceiling: the same GETs from a plain asynchronous client, nothing stored ---
ceiling=$build/bin/snmp_ceiling
if part ceiling && [ -x "$ceiling" ]; then
  echo
  echo "the agents alone (snmp_ceiling, 32 OIDs per request, 256 in flight, 8 per agent; load $(load_avg)):"
  ip netns exec "$hub" "$ceiling" "$work/targets" 32 256 8 | sed 's/^/  /'
fi

# --- the server alone: the same number of rows in batches of the writer's size ---------
if part floor; then
  sql "CREATE TABLE lab_floor LIKE traffic"
  out=$("$insert_bench" -c "$work/kelp.conf" lab_floor "$targets_n" 1000 1 2>&1) ||
    { echo "million_lab: insert_bench failed: $out" >&2; exit 1; }
  echo
  echo "the server alone (insert_bench, $targets_n rows in batches of 1000, one run each form; load $(load_avg)):"
  printf '  %s\n' "${out//$'\n'/$'\n  '}"
  sql "DROP TABLE lab_floor"
fi

# --- consolidation ----------------------------------------------------------------
# From nothing over the rounds above (-b 1000), then after one more round of the
# poller's rows (every id at one time, as the writer stores them) with the
# default 100 ids per statement and with -b 1000, then with 4 and 8 connections
# at once (-j 4, -b 1000 -j 4, -b 1000 -j 8); beside each the server's own
# share: the sum of the Query_time of its statements (slow log, every statement).
printf 'Interval\t300\nDB_Host\tlocalhost\nDB_Database\tkelp\nDB_User\tkelpconsolidate\nDB_Pass\tkelpconsolidate\n' \
  >"$work/consolidate.conf"
consolidate_timed() {  # ARGS...: prints "seconds server_seconds statements"
  local t0 s
  admin "SET GLOBAL slow_query_log = 0; SET GLOBAL slow_query_log_file = '$work/slow.log';
    SET GLOBAL long_query_time = 0; SET GLOBAL slow_query_log = 1"
  : >"$work/slow.log"
  admin "FLUSH SLOW LOGS"
  t0=$(now_s)
  "$kelpconsolidate" -c "$work/consolidate.conf" "$@" >>"$work/consolidate.out" 2>&1
  s=$(since "$t0")
  admin "SET GLOBAL slow_query_log = 0"
  awk -v s="$s" '/^# Query_time/ { q += $3; n++ } END { printf "%s %.2f %d\n", s, q, n }' "$work/slow.log"
}
one_round_of_rows() {  # SECONDS_AHEAD
  admin "INSERT INTO lab SELECT seq, NOW() - INTERVAL 1 SECOND, 1000 + seq * $1 FROM seq_1_to_$targets_n"
}
if part consolidation; then
  # Without the rounds part the table gets as many rows by INSERT: four rounds,
  # ML_INTERVAL apart, ending a round before now.
  if ! part rounds; then
    for k in 5 4 3 2; do
      admin "INSERT INTO lab SELECT seq, NOW() - INTERVAL $((k * interval)) SECOND, seq * $k FROM seq_1_to_$targets_n"
    done
  fi
  cons_rows=$(sql "SELECT COUNT(*) FROM lab")
  read -r full_s full_db full_n <<<"$(consolidate_timed -t lab -b 1000)"
  one_round_of_rows 3
  read -r incr_s incr_db incr_n <<<"$(consolidate_timed -t lab)"
  one_round_of_rows 5
  read -r incrk_s incrk_db incrk_n <<<"$(consolidate_timed -t lab -b 1000)"
  # The same with the batches on four and eight connections at once (-j).
  one_round_of_rows 7
  read -r incrj_s incrj_db incrj_n <<<"$(consolidate_timed -t lab -j 4)"
  one_round_of_rows 9
  read -r incrjk_s incrjk_db incrjk_n <<<"$(consolidate_timed -t lab -b 1000 -j 4)"
  one_round_of_rows 11
  read -r incrj8_s incrj8_db incrj8_n <<<"$(consolidate_timed -t lab -b 1000 -j 8)"
  echo
  echo "kelpconsolidate (load $(load_avg)); server: the sum of its statements' Query_time:"
  printf '  from nothing, %d rows, -b 1000      %8s s (server %s s, %d statements)\n' "$cons_rows" "$full_s" "$full_db" "$full_n"
  printf '  after one round, -b 100 (default)   %8s s (server %s s, %d statements)\n' "$incr_s" "$incr_db" "$incr_n"
  printf '  after one round, -b 1000            %8s s (server %s s, %d statements)\n' "$incrk_s" "$incrk_db" "$incrk_n"
  printf '  after one round, -j 4               %8s s (server %s s, %d statements)\n' "$incrj_s" "$incrj_db" "$incrj_n"
  printf '  after one round, -b 1000 -j 4       %8s s (server %s s, %d statements)\n' "$incrjk_s" "$incrjk_db" "$incrjk_n"
  printf '  after one round, -b 1000 -j 8       %8s s (server %s s, %d statements)\n' "$incrj8_s" "$incrj8_db" "$incrj8_n"
  tail -n 3 "$work/consolidate.out" | sed 's/^/  /'
fi
sql "DROP TABLE lab"

if ! part retention; then
  echo "million_lab: done in $((SECONDS - started)) s; load $(load_avg)"
  exit 0
fi

# --- retention -----------------------------------------------------------------------
# A table partitioned by month (sql/partitioned.sql's layout) holding one old day
# of every id (ML_DAY_ROUNDS rounds of it, on 2026-10-15, alone in its month's
# partition) and its hour steps; the poller stores rounds into it back to back
# (Interval 0) while scripts/kelp-layout drop-months removes that month: the
# check that every hour of it is in the steps (a plain read), then DROP PARTITION.
# The hour steps of the old day are made by one grouped INSERT here rather than
# by a kelpconsolidate run over the two months since (the check reads only
# `nrows` and `sum_counter`).
day=2026-10-15
admin "CREATE TABLE lab_m (\`id\` INT NOT NULL, \`dtime\` DATETIME NOT NULL,
  \`counter\` BIGINT UNSIGNED NOT NULL, KEY \`id_dtime_counter\` (\`id\`, \`dtime\`, \`counter\`))
  ENGINE=InnoDB PARTITION BY RANGE COLUMNS (\`dtime\`) (
  PARTITION \`p202610\` VALUES LESS THAN ('2026-11-01'), PARTITION \`p202611\` VALUES LESS THAN ('2026-12-01'),
  PARTITION \`p202612\` VALUES LESS THAN ('2027-01-01'), PARTITION \`p202701\` VALUES LESS THAN ('2027-02-01'),
  PARTITION \`pmax\` VALUES LESS THAN (MAXVALUE))"
"$kelpconsolidate" -c "$work/consolidate.conf" -t lab_m >>"$work/consolidate.out" 2>&1  # its step tables
t0=$(now_s)
admin "INSERT INTO lab_m SELECT i.seq, TIMESTAMP('$day') + INTERVAL (r.seq * 86400 DIV $day_rounds) SECOND,
  (i.seq * 7919 + r.seq * 104729) % 2000003 FROM seq_0_to_$((day_rounds - 1)) r JOIN seq_1_to_$targets_n i"
fill_s=$(since "$t0")
t0=$(now_s)
admin "INSERT INTO kelp_steps.lab_m_hour (\`id\`, \`step\`, \`nrows\`, \`sum_counter\`, \`first_time\`,
  \`last_time\`, \`rated\`, \`rated_counter\`, \`rated_seconds\`, \`rate_sum\`, \`rate_max\`, \`rate_last\`)
  SELECT \`id\`, FLOOR(UNIX_TIMESTAMP(\`dtime\`) / 3600) * 3600 AS h, COUNT(*), SUM(\`counter\`),
  MIN(UNIX_TIMESTAMP(\`dtime\`)), MAX(UNIX_TIMESTAMP(\`dtime\`)), 0, 0, 0, 0, 0, NULL
  FROM lab_m GROUP BY \`id\`, h"
steps_s=$(since "$t0")
day_rows=$(sql "SELECT COUNT(*) FROM lab_m PARTITION (p202610)")
day_mb=$(admin "SELECT ROUND((DATA_LENGTH + INDEX_LENGTH) / 1048576) FROM information_schema.PARTITIONS
  WHERE TABLE_SCHEMA = 'kelp' AND TABLE_NAME = 'lab_m' AND PARTITION_NAME = 'p202610'")
sed 's/ public lab / public lab_m /' "$work/targets" >"$work/targets_m"
poller_conf 0
poller_start "$work/targets_m"
# The time each round ended, as the watcher sees its PollTime line.
(while kill -0 "$poller_pid" 2>/dev/null; do
   printf '%s %s\n' "$(grep -c 'PollTime =' "$work/poller.out")" "$(now_s)"
   sleep 0.1
 done | awk '$1 != last { print; last = $1 }' >"$work/round_ends") &
watcher=$!
wait_lines "$work/poller.out" 'PollTime =' 3 600
t0=$(now_s)
bash "$src/scripts/kelp-layout" drop-months lab_m 2026-11-01 -- --socket="$MYSQL_UNIX_PORT" \
  --user="$(id -un)" >"$work/drop.out" 2>&1
t1=$(now_s)
drop_s=$(since "$t0")
done_rounds=$(grep -c 'PollTime =' "$work/poller.out")
wait_lines "$work/poller.out" 'PollTime =' $((done_rounds + 2)) 600
sleep 0.3
poller_stop
wait "$watcher" 2>/dev/null || true
left=$(sql "SELECT COUNT(*) FROM lab_m WHERE dtime < '2026-11-01'")
grep -o 'PollTime = [0-9.]*' "$work/poller.out" | awk '{ print NR, $3 }' >"$work/round_times"
# Round n ran from (its end - its PollTime) to its end: rounds 2 and 3 are the
# ones before; "during" are those that overlapped the retention.
awk -v t0="$t0" -v t1="$t1" 'NR == FNR { end[$1] = $2; next }
  { n = $1; p = $2; e = end[n]; s = e - p
    if (n == 2 || n == 3) { b += p; nb++ }
    if (n >= 2 && e > t0 && s < t1) { d = d (d ? ", " : "") p; dm = (p > dm ? p : dm) }
    if (n > 3 && s >= t1) { a += p; na++ } }
  END { printf "%.3f|%s|%.3f|%.3f\n", b / nb, d, dm, (na ? a / na : 0) }' "$work/round_ends" "$work/round_times" \
  >"$work/retention"
IFS='|' read -r before during during_max after <"$work/retention"
echo
echo "retention: a day of $targets_n ids ($day_rounds rounds of it: $day_rows rows, $day_mb MB) in its month's partition; load $(load_avg)"
printf '  the day stored (INSERT ... SELECT)  %8s s; its hour steps %s s\n' "$fill_s" "$steps_s"
printf '  kelp-layout drop-months            %8s s (rows left before November: %s)\n' "$drop_s" "$left"
sed 's/^/    /' "$work/drop.out"
printf '  rounds before (2, 3) %s s; during: %s s; the longest / before = %s; after: %s s\n' "$before" \
  "$during" "$(awk -v a="$during_max" -v b="$before" 'BEGIN { printf "%.2f", a / b }')" "$after"
echo "million_lab: done in $((SECONDS - started)) s; load $(load_avg)"

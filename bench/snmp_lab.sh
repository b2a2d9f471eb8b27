#!/usr/bin/env bash
# The latency lab: kelppoll against many real snmpd agents, each in its own network
# namespace behind a link with a set delay, some of them dead, beside the lab's
# ceiling (bench/snmp_ceiling: the same OIDs from a plain asynchronous client).
#
# Usage: sudo bench/snmp_lab.sh [--quick] [BUILD_DIR]
#   BUILD_DIR holds bin/kelppoll and bin/snmp_ceiling (default: build).
#   --quick   a smoke run: few agents, 1,000 targets, 0 and 20 ms, 1,000 stored.
#
# The network, all inside namespaces this script makes (klab-<pid>-*), in the
# private range 10.77.0.0/16 that never leaves them:
#   hub namespace: bridge br0 (10.77.0.1, where kelppoll and the ceiling run),
#     per agent a tap B on br0, static fdb and ARP entries;
#   agent namespace i: tap A (10.77.1.i) served by `vde_switch --hub`; a
#     `wirefilter -d MS` in the hub joins the switch to tap B and delays each
#     direction, so the round trip is 2 x MS plus the lab's own (printed as rtt);
#     snmpd answers for IF-MIB of ~2 x PAIRS veth devices whose counters move
#     (a loop sends a datagram across each pair every second); a dead agent has an
#     nftables rule that drops every request.
#   store namespace: one snmpd on its loopback with 5,000 distinct counters, for
#     the storing figures (round with a row per target against -d).
# The private MariaDB comes from scripts/testdb. Every tool (kelppoll, the
# ceiling) reads one snmp.conf: timeout LAB_TIMEOUT s, LAB_RETRIES retries.
# Every process started is stopped by its pid, and every namespace deleted, at the
# end and on failure or Ctrl-C.
#
# Settings (environment): LAB_AGENTS (default 12 per core in steps of 20, 200 on 16 cores),
# LAB_TIMEOUT (1), LAB_RETRIES (0), LAB_THREADS (10, the default engine),
# LAB_OIDS (OIDs per request of the ceiling and the asynchronous engine: 32),
# LAB_IN_FLIGHT (requests in flight in all: 256), LAB_PER_AGENT (per agent: 8),
# LAB_ENGINES ("default async"; "adaptive" is the asynchronous engine with `Async_Sizing adaptive`
# and no other setting), LAB_BEST (a third ceiling, "OIDS:PER_AGENT", column ceilB: e.g. 100:64;
# empty: none), LAB_CEIL1 (0: no ceiling of 1 OID per request), LAB_KELPPOLL (another kelppoll binary),
# LAB_SCENARIOS (instead of the set: "TARGETS:RTT_MS:PERCENT_DEAD[:PERCENT_LOSS] ...",
# each engine run; the loss is wirefilter's, of each datagram in each direction), LAB_STORE (0: no storing figures), LAB_FLAG (-z; -d polls the
# scenarios without inserts), LAB_V3 (1: each agent also has the SNMPv3 user labv3,
# authPriv SHA-256/AES-128, and the asynchronous engine runs each scenario a second
# time with the targets' community field v3:lab, column async-v3; the notes then give the
# agents' CPU a round, all snmpd of the lab together), LAB_ROUNDS (rounds
# of each poller run, 2: round 1 opens the sessions; round_s is the median of rounds
# 2 to LAB_ROUNDS, cpu_s and rows their mean, so that one round slowed by the
# machine's other work does not make the figure).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi
build=$(cd "${1:-$src/build}" && pwd)
kelppoll=${LAB_KELPPOLL:-$build/bin/kelppoll}
ceiling=$build/bin/snmp_ceiling
for prog in "$kelppoll" "$ceiling"; do
  [ -x "$prog" ] || { echo "snmp_lab: no $prog (build it first)" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "snmp_lab: needs root (network namespaces)" >&2; exit 2; }
for tool in vde_switch wirefilter nft socat snmpd snmpwalk mariadb; do
  command -v "$tool" >/dev/null || { echo "snmp_lab: no $tool (scripts/install-deps --bench)" >&2; exit 2; }
done

cores=$(nproc)
mem_gb=$(awk '/MemTotal/ { printf "%d", $2 / 1048576 }' /proc/meminfo)
# 12 agents per core in steps of 20 (so that 5 % is a whole number), 20 to 200.
agents_default=$((cores * 12 / 20 * 20))
[ "$agents_default" -lt 20 ] && agents_default=20
[ "$cores" -ge 16 ] && agents_default=200
[ "$agents_default" -gt 200 ] && agents_default=200
[ "$quick" -eq 1 ] && agents_default=$((agents_default > 20 ? 20 : agents_default))
agents=${LAB_AGENTS:-$agents_default}
[ "$agents" -gt 250 ] && agents=250
timeout_s=${LAB_TIMEOUT:-1}
retries=${LAB_RETRIES:-0}
threads=${LAB_THREADS:-10}
oids_per_request=${LAB_OIDS:-32}
in_flight=${LAB_IN_FLIGHT:-256}
per_agent=${LAB_PER_AGENT:-8}
engines=${LAB_ENGINES-default async}
best=${LAB_BEST:-}
poll_flag=${LAB_FLAG:--z}
lab_v3=${LAB_V3:-0}
rounds=${LAB_ROUNDS:-2}
[ "$rounds" -ge 2 ] || { echo "snmp_lab: LAB_ROUNDS must be 2 or more" >&2; exit 2; }
# A kelppoll built before the asynchronous engine knows none of its keys.
if [[ " $engines " == *" async "* ]] && ! grep -qa 'Async_Inflight' "$kelppoll"; then
  echo "snmp_lab: $kelppoll has no asynchronous engine; running the default engine only" >&2
  engines=default
fi
store_targets=5000
# 100,000 targets need about 500 OIDs per agent and a GB for the poller and server.
big=0
[ "$quick" -eq 0 ] && [ "$cores" -ge 8 ] && [ "$mem_gb" -ge 16 ] && [ "$agents" -ge 100 ] && big=1
if [ "$quick" -eq 1 ]; then
  store_targets=1000
  max_targets=1000
elif [ "$big" -eq 1 ]; then
  max_targets=100000
else
  max_targets=10000
fi
# Counters per interface served (ifTable and ifXTable): 23; two interfaces per pair.
per_agent_oids=$(((max_targets + agents - 1) / agents))
pairs=$(((per_agent_oids / 23 + 2) / 2 + 1))
store_pairs=$((store_targets / 46 + 2))

run=klab-$$
hub=$run-hub
work=$(mktemp -d /tmp/klab.XXXXXX)
if [ "$lab_v3" = 1 ]; then
  printf 'lab user=labv3 level=authPriv auth=SHA-256 authpass=lab-auth-pass priv=AES-128 privpass=lab-priv-pass\n' \
    >"$work/profiles"
  chmod 600 "$work/profiles"
fi
mkdir -p "$work/persist" "$work/snmpconf" "$work/agents"
printf 'timeout %s\nretries %s\n' "$timeout_s" "$retries" >"$work/snmpconf/snmp.conf"
: >"$work/pids"
: >"$work/snmpd.pids"
: >"$work/setup.pids"
: >"$work/netns"
poller_pid=

# Signals PID when it is still one of this run's processes (its command line
# names the run's folder), so that a pid taken over by another process is spared.
# Shell built-ins only: it runs for every pid of the run.
lab_kill() {  # SIGNAL PID
  local args=()
  [ -n "$2" ] && mapfile -d '' args 2>/dev/null <"/proc/$2/cmdline" || return 0
  [[ "${args[*]}" == *"$work"* ]] && kill "-$1" "$2" 2>/dev/null
  return 0
}

# Stops everything this run started: the set-up shells still running, the
# processes by their recorded pids, then the namespaces by their recorded names,
# then the database.
cleanup() {
  trap '' INT TERM  # a second Ctrl-C must not cut the clean-up short
  set +e
  [ -n "$poller_pid" ] && kill -KILL "$poller_pid" 2>/dev/null
  local pid pidfile
  while read -r pid; do  # still this shell's children
    [ -n "$pid" ] && [ "$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$$" ] &&
      kill -KILL "$pid" 2>/dev/null
  done <"$work/setup.pids"
  for pidfile in "$work"/agents/*/vde.pid; do
    [ -f "$pidfile" ] && cat "$pidfile" >>"$work/pids"
  done
  while read -r pid; do lab_kill TERM "$pid"; done <"$work/pids"
  sleep 1
  while read -r pid; do lab_kill KILL "$pid"; done <"$work/pids"
  local ns
  while read -r ns; do
    [ -n "$ns" ] && ip netns del "$ns" 2>/dev/null
  done <"$work/netns"
  bash "$src/scripts/testdb" stop "$work/db" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export MIBS='' SNMPCONFPATH=$work/snmpconf SNMP_PERSISTENT_DIR=$work/persist

lab_ns_add() {  # NAME
  ip netns add "$1"
  echo "$1" >>"$work/netns"
  ip -n "$1" link set lo up
}

# Records a background process for cleanup; the shell then forgets the job.
remember() {
  echo "$1" >>"$work/pids"
  disown "$1" 2>/dev/null || true
}

agent_ns() { echo "$run-a$1"; }
agent_ip() { echo "10.77.1.$1"; }
agent_mac() { printf '02:77:00:01:00:%02x' "$1"; }
hub_mac=02:77:00:00:00:01

# Veth pairs whose counters move: a datagram across each pair every second, sent
# from a shell loop that waits on a FIFO nobody writes (no process per wait).
agent_traffic_links() {  # NS PAIRS
  local k
  for k in $(seq 1 "$2"); do
    echo "link add v${k}a type veth peer name v${k}b"
    echo "link set v${k}a up"
    echo "link set v${k}b up"
    echo "route add 10.78.0.$k/32 dev v${k}a"
    echo "neigh replace 10.78.0.$k lladdr 02:78:00:00:00:01 dev v${k}a nud permanent"
  done | ip -n "$1" -batch -
}

agent_traffic_start() {  # NS PAIRS
  # shellcheck disable=SC2016 # the loop expands its own arguments
  ip netns exec "$1" bash -c 'exec 3<>"$0"; while :; do
      for ((k = 1; k <= $1; k++)); do echo x >/dev/udp/10.78.0.$k/9 || :; done
      read -r -t 1 -u 3 || :; done' "$work/idle.fifo" "$2" </dev/null >/dev/null 2>&1 &
  remember $!
}

snmpd_start() {  # NS DIR ADDRESS SOURCES
  mkdir -p "$2/persist"
  printf 'agentaddress udp:%s:161\nrocommunity public %s\n' "$3" "$4" >"$2/snmpd.conf"
  if [ "$lab_v3" = 1 ]; then
    printf 'createUser labv3 SHA-256 lab-auth-pass AES lab-priv-pass\nrouser labv3 priv\n' \
      >>"$2/snmpd.conf"
  fi
  ip netns exec "$1" env SNMP_PERSISTENT_DIR="$2/persist" snmpd -f -C -c "$2/snmpd.conf" -m '' -I -smux \
    -LF 3 "$2/snmpd.log" </dev/null >/dev/null 2>&1 &
  echo "$!" >>"$work/snmpd.pids"  # ip netns exec and env exec snmpd: the same pid
  remember $!
  echo "$!" >"$2/snmpd.pid"
}

# Agent i: its namespace, tap A with its address, the traffic pairs, the hub
# switch on tap A, snmpd and the traffic loop. Tap B and the wirefilter are the
# hub's (hub_links, wire_start).
agent_start() {  # I
  local i=$1 ns dir
  ns=$(agent_ns "$i")
  dir=$work/agents/$i
  mkdir -p "$dir"
  lab_ns_add "$ns"
  {
    echo "tuntap add dev ta mode tap"
    echo "link set ta address $(agent_mac "$i")"
    echo "addr add $(agent_ip "$i")/16 dev ta"
    echo "link set ta up"
    echo "neigh replace 10.77.0.1 lladdr $hub_mac dev ta nud permanent"
  } | ip -n "$ns" -batch -
  agent_traffic_links "$ns" "$pairs"
  ip netns exec "$ns" vde_switch --daemon --hub --tap ta --sock "$dir/vde" --pidfile "$dir/vde.pid" \
    </dev/null >"$dir/vde.log" 2>&1
  snmpd_start "$ns" "$dir" "$(agent_ip "$i")" 10.77.0.0/16
  agent_traffic_start "$ns" "$pairs"
}

hub_start() {
  lab_ns_add "$hub"
  {
    echo "link add br0 type bridge"
    echo "link set br0 address $hub_mac"
    echo "addr add 10.77.0.1/16 dev br0"
    echo "link set br0 up"
    local i
    for i in $(seq 1 "$agents"); do
      echo "tuntap add dev tb$i mode tap"
      echo "link set tb$i master br0"
      echo "link set tb$i up"
      echo "neigh replace $(agent_ip "$i") lladdr $(agent_mac "$i") dev br0 nud permanent"
    done
  } | ip -n "$hub" -batch -
  local i
  for i in $(seq 1 "$agents"); do
    echo "fdb replace $(agent_mac "$i") dev tb$i master static"
  done | ip netns exec "$hub" bridge -batch -
}

wire_start() {  # I DELAY_MS
  local dir=$work/agents/$1
  ip netns exec "$hub" setsid wirefilter -v "$dir/vde:tap://tb$1" -d "$2" -M "$dir/wire.mgmt" \
    <>"$work/idle.fifo" >"$dir/wire.log" 2>&1 &
  remember $!
}

# wirefilter takes one command per read of its management socket: one
# connection per setting.
wire_delay() {  # MS (each direction) [LOSS_PERCENT]
  local i pids=()
  for i in $(seq 1 "$agents"); do
    { printf 'delay %s\nlogout\n' "$1" | socat - "UNIX-CONNECT:$work/agents/$i/wire.mgmt"
      printf 'loss %s\nlogout\n' "${2:-0}" | socat - "UNIX-CONNECT:$work/agents/$i/wire.mgmt"
    } >/dev/null &
    pids+=($!)
  done
  wait "${pids[@]}"
}

dead_list() {  # PERCENT: the agents that drop every request, spread evenly
  local count=$((agents * $1 / 100)) k
  [ "$count" -eq 0 ] && return 0
  for k in $(seq 1 "$count"); do echo $((k * agents / count)); done
}

set_dead() {  # PERCENT
  local i
  for i in $(seq 1 "$agents"); do
    ip netns exec "$(agent_ns "$i")" nft delete table inet klab 2>/dev/null || true
  done
  for i in $(dead_list "$1"); do
    ip netns exec "$(agent_ns "$i")" nft -f - <<'EOF'
table inet klab {
  chain input { type filter hook input priority 0; policy accept; udp dport 161 drop; }
}
EOF
  done
}

sql() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" -usnmp -psnmp kelp -N -e "$1"; }

# The rows of the lab table once the count has stopped moving (a writer of the
# poller may still be storing the round just reported), waiting at most 10 s.
stable_rows() {
  local before now
  now=$(sql "SELECT COUNT(*) FROM lab")
  for _ in $(seq 1 50); do
    before=$now
    sleep 0.2
    now=$(sql "SELECT COUNT(*) FROM lab")
    [ "$now" = "$before" ] && break
  done
  echo "$now"
}

# The counters every agent serves (the same devices in the same order in each):
# "oid bits" lines from agent 1's ifTable and ifXTable.
read_oids() {  # NS ADDRESS OUT
  ip netns exec "$1" snmpwalk -v2c -c public -On "$2" .1.3.6.1.2.1.2.2 >"$3.walk"
  ip netns exec "$1" snmpwalk -v2c -c public -On "$2" .1.3.6.1.2.1.31.1.1 >>"$3.walk"
  awk '$3 == "Counter32:" { print $1, 32 } $3 == "Counter64:" { print $1, 64 }' "$3.walk" >"$3"
}

# Writes the target list of COUNT targets spread evenly over the agents (each
# agent's targets together, as a device's interfaces are listed).
write_targets() {  # COUNT OUT
  awk -v n="$1" -v a="$agents" 'NR == FNR { oid[NR] = $1; bits[NR] = $2; k = NR; next } END {
    id = 0
    for (i = 1; i <= a; i++) {
      share = int(n / a) + (i <= n % a ? 1 : 0)
      if (share > k) { print "snmp_lab: too few OIDs per agent" > "/dev/stderr"; exit 1 }
      for (j = 1; j <= share; j++) printf "10.77.1.%d %s %d public lab %d\n", i, oid[j], bits[j], ++id
    }
  }' "$work/oids" /dev/null >"$2"
}

# Targets of the live agents and requests of up to LAB_OIDS OIDs they make.
live_figures() {  # COUNT PERCENT -> "live_targets live_requests"
  local dead
  dead=" $(dead_list "$2" | tr '\n' ' ') "
  awk -v n="$1" -v a="$agents" -v k="$oids_per_request" -v dead="$dead" 'BEGIN {
    for (i = 1; i <= a; i++) {
      if (index(dead, " " i " ")) continue
      share = int(n / a) + (i <= n % a ? 1 : 0); t += share; r += int((share + k - 1) / k)
    }
    print t, r }'
}

# The round trip now: GETs of one OID, one at a time, to ten live agents.
measure_rtt() {  # PERCENT
  local dead i picked=0
  dead=" $(dead_list "$1" | tr '\n' ' ') "
  : >"$work/rtt.targets"
  for i in $(seq 1 "$agents"); do
    case "$dead" in *" $i "*) continue ;; esac
    head -n 3 "$work/oids" | awk -v i="$i" '{ printf "10.77.1.%d %s %d public lab 1\n", i, $1, $2 }' \
      >>"$work/rtt.targets"
    picked=$((picked + 1))
    [ "$picked" -ge 10 ] && break
  done
  ip netns exec "$hub" "$ceiling" "$work/rtt.targets" 1 1 1 |
    awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
         END { printf "%.2f", 1000 * f["seconds"] / f["requests"] }'
}

field() {  # LINE KEY
  tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'
}

cpu_seconds() {  # PID
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"
}

# CPU seconds of every agent's snmpd so far (those still running).
agents_cpu() {
  local pid sum=0
  while read -r pid; do
    [ -r "/proc/$pid/stat" ] && sum=$(awk -v s="$sum" -v c="$(cpu_seconds "$pid")" 'BEGIN { print s + c }')
  done <"$work/snmpd.pids"
  echo "$sum"
}

# Waits until FILE holds COUNT lines matching PATTERN, while PID lives, for at
# most LIMIT seconds. Returns 1 when the process ended or time ran out.
wait_lines() {  # FILE PATTERN COUNT PID LIMIT
  local deadline=$((SECONDS + $5))
  while [ "$(grep -c "$2" "$1" 2>/dev/null || true)" -lt "$3" ]; do
    kill -0 "$4" 2>/dev/null || return 1
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.02
  done
}

# The CPU seconds of every lab agent's snmpd so far (the store agent's not counted).
agents_cpu() {
  local f total=0 c
  for f in "$work"/agents/*/snmpd.pid; do
    c=$(cpu_seconds "$(cat "$f")" 2>/dev/null) || continue
    total=$(awk -v a="$total" -v b="$c" 'BEGIN { printf "%.2f", a + b }')
  done
  echo "$total"
}

engine_conf() {  # ENGINE
  case "$1" in
    default) printf 'Threads %s\n' "$threads" ;;
    adaptive) printf 'Engine async\nAsync_Sizing adaptive\n' ;;
    async) printf 'Engine async\nAsync_OIDs %s\nAsync_Inflight %s\nAsync_AgentInflight %s\n' \
      "$oids_per_request" "$in_flight" "$per_agent" ;;
  esac
}

# One kelppoll run of two rounds with a row per target (-z) or none (-d), Interval
# INTERVAL so that it idles after each round: the figures are those of round 2
# (round 1 is the first poll, which stores zeros): its time, CPU seconds and rows,
# the agents' snmpd CPU seconds in it, and the peak resident memory of the whole
# run. Sets P_round, P_cpu, P_agents_cpu, P_hwm, P_rows, P_note. Runs in namespace NS.
run_poller() {  # NS ENGINE TARGETS INTERVAL FLAG
  local ns=$1 engine=$2 targets=$3 interval=$4 flag=$5 limit cpu1 cpu2 agents1=0 agents2=0 rows1=0
  sql "TRUNCATE TABLE lab"
  {
    printf 'Interval %s\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\n' "$interval"
    printf 'SNMP_Ver 2\nSNMP_Port 161\n'
    [ "$lab_v3" = 1 ] && printf 'SNMP_Profiles %s\n' "$work/profiles"
    engine_conf "$engine"
  } >"$work/kelp.conf"
  chmod 600 "$work/kelp.conf"
  ip netns exec "$ns" "$kelppoll" -c "$work/kelp.conf" -t "$targets" -v -m -p "$work/kelppoll.pid" "$flag" \
    </dev/null >"$work/poller.out" 2>"$work/poller.err" &
  poller_pid=$!
  limit=$((3 * interval + 60))
  P_note=
  if ! wait_lines "$work/poller.out" 'PollTime =' 1 "$poller_pid" "$limit"; then
    P_note="failed"
  else
    rows1=$(stable_rows)
    cpu1=$(cpu_seconds "$poller_pid")
    agents1=$(agents_cpu)
    if ! wait_lines "$work/poller.out" 'PollTime =' "$rounds" "$poller_pid" \
      $((limit + (rounds - 2) * interval)); then
      P_note="failed"
    else
      P_rows=$((($(stable_rows) - rows1) / (rounds - 1)))
      cpu2=$(cpu_seconds "$poller_pid")
      agents2=$(agents_cpu)
      P_hwm=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$poller_pid/status")
    fi
  fi
  kill -TERM "$poller_pid" 2>/dev/null || true
  wait "$poller_pid" 2>/dev/null || true
  poller_pid=
  if [ -n "$P_note" ]; then
    echo "snmp_lab: kelppoll ($engine) did not finish $rounds rounds:" >&2
    tail -n 5 "$work/poller.err" "$work/poller.out" >&2
    P_round=nan P_cpu=nan P_hwm=nan P_rows=nan P_agents_cpu=nan
    return 0
  fi
  # The median of rounds 2 to $rounds (with 2 rounds: round 2).
  P_round=$(grep -o 'PollTime = [0-9.]*' "$work/poller.out" | sed -n "2,${rounds}p" |
    awk '{ print $3 }' | sort -g | awk '{ v[NR] = $1 }
      END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  P_cpu=$(awk -v a="$cpu1" -v b="$cpu2" -v n="$((rounds - 1))" 'BEGIN { printf "%.2f", (b - a) / n }')
  P_agents_cpu=$(awk -v a="$agents1" -v b="$agents2" -v n="$((rounds - 1))" 'BEGIN { printf "%.3f", (b - a) / n }')
  grep -o 'Slow = [0-9]*' "$work/poller.out" | sed -n "${rounds}p" | grep -q 'Slow = 0' || P_note="slow"
  return 0
}

results=$work/results
: >"$results"
header() {
  printf '%-22s %-8s %9s %9s %9s %7s %7s %8s %s\n' scenario column round_s GETs_s OIDs_s cpu_s peak_MB rows note
}
emit() {  # SCENARIO COLUMN ROUND GETS_PER_S OIDS_PER_S CPU MB ROWS NOTE
  printf '%-22s %-8s %9s %9s %9s %7s %7s %8s %s\n' "$@" | tee -a "$results"
}
rate() { awk -v c="$1" -v s="$2" 'BEGIN { if (s + 0 > 0) printf "%.0f", c / s; else print "nan" }'; }

# Estimated round of the default engine: its threads each wait a round trip per
# live target and the timeout for each dead one and each lost try; plus the
# inserts in turn.
estimate_default() {  # COUNT LIVE RTT_MS [LOSS_PERCENT]
  awk -v n="$1" -v l="$2" -v r="$3" -v t="$threads" -v to="$timeout_s" -v re="$retries" \
    -v p="${4:-0}" 'BEGIN { q = 1 - (1 - p / 100) ^ 2
    printf "%d", (l * (r + 0.6) / 1000 + l * q / (1 - q) * to + (n - l) * to * (re + 1)) / t + l / 2000 + 1 }'
}

# A scenario: the ceilings, then each engine. The default engine runs when
# DEFAULT_RUNS is "run"; otherwise its estimated round is printed instead (the
# slowest scenarios would take minutes of the lab's time each).
scenario() {  # COUNT RTT_MS PERCENT_DEAD [DEFAULT_RUNS [PERCENT_LOSS]]
  local n=$1 rtt=$2 pct=$3 default_runs=${4:-run} loss=${5:-0} name live lreq measured line seconds est interval engine
  name="${n}t/${rtt}ms/${pct}%dead"
  [ "$loss" != 0 ] && name="$name/${loss}%loss"
  wire_delay "$(awk -v r="$rtt" 'BEGIN { print r / 2 }')" "$loss"
  set_dead "$pct"
  write_targets "$n" "$work/targets"
  read -r live lreq <<<"$(live_figures "$n" "$pct")"
  measured=$(measure_rtt "$pct")
  echo "# $name: rtt measured ${measured} ms, $live live targets, $((n - live)) dead" | tee -a "$results"
  if [ "${LAB_CEIL1:-1}" = 1 ]; then
    line=$(ip netns exec "$hub" "$ceiling" "$work/targets" 1 "$in_flight" "$per_agent")
    emit "$name" "ceil1" "$(field "$line" seconds)" "$(field "$line" requests_per_s)" \
      "$(field "$line" oids_per_s)" "$(field "$line" cpu_s)" - - "1 OID/request"
  fi
  line=$(ip netns exec "$hub" "$ceiling" "$work/targets" "$oids_per_request" "$in_flight" "$per_agent")
  seconds=$(field "$line" seconds)
  emit "$name" "ceilN" "$seconds" "$(field "$line" requests_per_s)" "$(field "$line" oids_per_s)" \
    "$(field "$line" cpu_s)" - - "up to $oids_per_request OIDs/request"
  [ "$(field "$line" answered)" = "$live" ] ||
    echo "snmp_lab: the ceiling got $(field "$line" answered) of $live live OIDs" >&2
  if [ -n "$best" ]; then
    line=$(ip netns exec "$hub" "$ceiling" "$work/targets" "${best%%:*}" "$in_flight" "${best##*:}")
    emit "$name" "ceilB" "$(field "$line" seconds)" "$(field "$line" requests_per_s)" \
      "$(field "$line" oids_per_s)" "$(field "$line" cpu_s)" - "$(field "$line" answered)" \
      "${best%%:*} OIDs/request, ${best##*:} per agent"
  fi
  for engine in $engines; do
    if [ "$engine" = default ]; then
      est=$(estimate_default "$n" "$live" "$measured" "$loss")
      if [ "$default_runs" != run ]; then
        emit "$name" "$engine" "~$est" - - - - - "not run: the estimated round"
        continue
      fi
      interval=$((est * 115 / 100 + 2))
    else
      interval=$(awk -v s="$seconds" -v n="$n" 'BEGIN { printf "%d", 3 * s + n / 5000 + 3 }')
    fi
    run_poller "$hub" "$engine" "$work/targets" "$interval" "$poll_flag"
    local gets=$live
    [ "$engine" = async ] && gets=$lreq
    # The agents' CPU a round (all snmpd of the lab) in the note.
    emit "$name" "$engine" "$P_round" "$(rate "$gets" "$P_round")" "$(rate "$live" "$P_round")" \
      "$P_cpu" "$P_hwm" "$P_rows" "agents_cpu=$P_agents_cpu $P_note"
    # The same targets over SNMPv3 authPriv (LAB_V3=1).
    if [ "$engine" = async ] && [ "$lab_v3" = 1 ]; then
      sed 's/ public lab / v3:lab lab /' "$work/targets" >"$work/targets.v3"
      run_poller "$hub" "$engine" "$work/targets.v3" "$interval" "$poll_flag"
      emit "$name" "async-v3" "$P_round" "$(rate "$gets" "$P_round")" "$(rate "$live" "$P_round")" \
        "$P_cpu" "$P_hwm" "$P_rows" "authPriv SHA-256/AES-128 agents $P_agents_cpu cpu s $P_note"
    fi
    # At 0 ms the asynchronous engine also without inserts: polling alone.
    if [ "$engine" = async ] && [ "$rtt" = 0 ] && [ "$pct" = 0 ] && [ "$poll_flag" = -z ]; then
      run_poller "$hub" "$engine" "$work/targets" "$interval" -d
      emit "$name" "async-d" "$P_round" "$(rate "$gets" "$P_round")" "$(rate "$live" "$P_round")" \
        "$P_cpu" "$P_hwm" "$P_rows" "-d (no inserts) $P_note"
    fi
  done
}

# Storing: on the store namespace's loopback, rounds of STORE targets with a row
# each (-z) against the same rounds with no inserts (-d); mean of rounds 2-4.
store_round() {  # ENGINE FLAG
  local rounds=4
  sql "TRUNCATE TABLE lab"
  {
    printf 'Interval 0\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\n'
    printf 'SNMP_Ver 2\nSNMP_Port 161\n'
    engine_conf "$1"
  } >"$work/kelp.conf"
  ip netns exec "$run-store" "$kelppoll" -c "$work/kelp.conf" -t "$work/store.targets" -v -m \
    -p "$work/kelppoll.pid" "$2" </dev/null >"$work/poller.out" 2>"$work/poller.err" &
  poller_pid=$!
  if ! wait_lines "$work/poller.out" 'PollTime =' "$rounds" "$poller_pid" 300; then
    echo "snmp_lab: kelppoll ($1 $2) did not finish $rounds rounds" >&2
    tail -n 5 "$work/poller.err" >&2
    S_round=nan
  else
    S_round=$(grep -o 'PollTime = [0-9.]*' "$work/poller.out" | sed -n "2,${rounds}p" |
      awk '{ s += $3; n++ } END { printf "%.3f", s / n }')
  fi
  kill -TERM "$poller_pid" 2>/dev/null || true
  wait "$poller_pid" 2>/dev/null || true
  poller_pid=
  S_rows=$(sql "SELECT COUNT(*) FROM lab")
}

store_scenarios() {
  local engine flag name="${store_targets}t/loopback" rows_round without
  echo "# $name: storing, $store_targets targets on one agent, mean of rounds 2-4" | tee -a "$results"
  for engine in $engines; do
    store_round "$engine" -d
    without=$S_round
    emit "$name" "$engine" "$without" - "$(rate "$store_targets" "$without")" - - 0 "-d (no inserts)"
    store_round "$engine" -z
    rows_round=$(awk -v r="$S_rows" -v n="$store_targets" 'BEGIN { printf "%d", r / n }')
    emit "$name" "$engine" "$S_round" - "$(rate "$store_targets" "$S_round")" - - "$S_rows" \
      "-z: ${rows_round} rounds of rows; $(awk -v a="$S_round" -v b="$without" 'BEGIN { printf "%.2f", a / b }') x -d"
  done
  store_floor "$name"
}

# The server alone: the same number of rows from a plain client on the same
# server (bench/insert_bench), in batches of the writer's size (Async_InsertRows
# 1000), as bulk executions and as SQL text: no round with a row per target can
# be shorter than its bulk figure.
store_floor() {  # NAME
  local insert_bench=$build/bin/insert_bench out bulk text
  [ -x "$insert_bench" ] || return 0
  sql "TRUNCATE TABLE lab"
  if ! out=$("$insert_bench" -c "$work/kelp.conf" lab "$store_targets" 1000 7 2>&1); then
    echo "snmp_lab: insert_bench failed: $out" >&2
    return 0
  fi
  bulk=$(awk '$1 == "bulk" { print $8 }' <<<"$out")
  text=$(awk '$1 == "text" { print $8 }' <<<"$out")
  emit "$1" server "$bulk" - "$(rate "$store_targets" "$bulk")" - - - \
    "the server alone: bulk batches of 1000 (text: $text s)"
}

# The goals, from the figures of this run: the asynchronous engine against the
# ceiling with the same OIDs per request, the default engine beside it.
goals() {
  echo
  echo "goals (async engine; default engine beside):"
  awk -v big="$big" '
    $1 ~ /^#/ { if ($2 ~ /t\//) live[substr($2, 1, length($2) - 1)] = $7; next }
    NF >= 3 { round[$1, $2] = $3; oids[$1, $2] = $5; mb[$1, $2] = $7; rows[$1, $2] = $8
              if ($9 == "-d") nodb[$1, $2] = $3; if ($9 == "-z:") db[$1, $2] = $3
              if ($2 == "server") floor[$1] = $3 }
    function ratio(a, b) { return (a + 0 > 0 && b + 0 > 0) ? sprintf("%.2f", a / b) : "n/a" }
    END {
      s = "10000t/20ms/5%dead"
      if ((s, "async") in round)
        printf "  %s: async %s s = %s x ceiling (%s s; goal <= 1.25), %.1f%% of 300 s (goal < 5%%); default %s s\n",
          s, round[s, "async"], ratio(round[s, "async"], round[s, "ceilN"]), round[s, "ceilN"],
          100 * round[s, "async"] / 300, round[s, "default"]
      split("1000t/0ms/0%dead 10000t/0ms/0%dead 100000t/0ms/0%dead", zero, " ")
      for (i = 1; i <= 3; i++) if ((zero[i], "async") in oids)
        printf "  %s: async %s OIDs/s = %s x ceiling (%s; goal >= 0.9), without inserts %s = %s x; default %s\n",
          zero[i], oids[zero[i], "async"], ratio(oids[zero[i], "async"], oids[zero[i], "ceilN"]),
          oids[zero[i], "ceilN"], oids[zero[i], "async-d"],
          ratio(oids[zero[i], "async-d"], oids[zero[i], "ceilN"]), oids[zero[i], "default"]
      split("100000t/0ms/0%dead 100000t/20ms/5%dead", hundred, " ")
      for (i = 1; i <= 2; i++) if ((hundred[i], "async") in round)
        printf "  %s: async round %s s (%.1f%% of 300 s), rows %s of %s live, peak %s MB = %.0f bytes per target over the 10,000 run\n",
          hundred[i], round[hundred[i], "async"], 100 * round[hundred[i], "async"] / 300,
          rows[hundred[i], "async"], live[hundred[i]], mb[hundred[i], "async"],
          (mb[hundred[i], "async"] - mb["10000t/0ms/0%dead", "async"]) * 1048576 / 90000
      for (k in round) { split(k, part, SUBSEP)
        if (part[2] != "adaptive") continue
        printf "  %s: adaptive %s s = %s x the best ceiling (ceilB %s s), %s x fixed async (%s s); rows %s, fixed %s\n",
          part[1], round[k], ratio(round[k], round[part[1], "ceilB"]), round[part[1], "ceilB"],
          ratio(round[k], round[part[1], "async"]), round[part[1], "async"], rows[k],
          rows[part[1], "async"] }
      for (k in db) { split(k, part, SUBSEP)
        printf "  %s %s: with a row per target %s s = %s x without inserts (%s s; goal for async <= 1.3)",
          part[1], part[2], db[k], ratio(db[k], nodb[k]), nodb[k]
        if (part[1] in floor)
          printf "; the server alone stores those rows in %s s = %s x without inserts, the round is %s x that",
            floor[part[1]], ratio(floor[part[1]], nodb[k]), ratio(db[k], floor[part[1]])
        printf "\n" }
    }' "$results"
}

# The figures as the table of docs/benchmarks.md: a row per scenario, for each column its
# round in seconds and OIDs per second (the engines also CPU seconds, peak MB and
# rows stored in round 2).
markdown_table() {
  echo
  echo "docs/benchmarks.md table:"
  awk -v k="$oids_per_request" '
    $1 ~ /^#/ { if ($2 ~ /t\//) { name = substr($2, 1, length($2) - 1); rtt[name] = $5 } next }
    $1 == "scenario" { next }
    { if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
      key = $1 SUBSEP $2 SUBSEP (($9 == "-d") ? "d" : "z")
      if ($3 ~ /^~/) cell[key] = "not run (est. " substr($3, 2) " s)"
      else if ($2 ~ /^ceil/) cell[key] = sprintf("%s s, %s/s", $3, $5)
      else if ($4 == "-") cell[key] = sprintf("%s s", $3)
      else cell[key] = sprintf("%s s, %s/s, %s cpu s, %s MB, %s rows", $3, $5, $6, $7, $8) }
    END {
      printf "| scenario | rtt ms | default engine | async engine | async, no inserts | ceiling, 1 OID/request | ceiling, %s OIDs/request |\n", k
      print "|---|---|---|---|---|---|---|"
      for (i = 1; i <= n; i++) {
        s = order[i]
        if (s ~ /loopback/) {
          printf "| %s, no inserts (-d) | - | %s | %s | | | |\n", s, c(s, "default", "d"), c(s, "async", "d")
          printf "| %s, a row per target (-z) | - | %s | %s | | | |\n", s, c(s, "default", "z"), c(s, "async", "z")
        } else {
          printf "| %s | %s | %s | %s | %s | %s | %s |\n", s, rtt[s], c(s, "default", "z"), c(s, "async", "z"),
            c(s, "async-d", "d"), c(s, "ceil1", "z"), c(s, "ceilN", "z")
        }
      }
    }
    function c(s, col, f) { return ((s, col, f) in cell) ? cell[s, col, f] : "-" }' "$results"
}

# --- set up ---------------------------------------------------------------------
started=$SECONDS
mkfifo "$work/idle.fifo"
echo "snmp_lab: $(date -u '+%Y-%m-%d %H:%M UTC'), $cores cores, ${mem_gb} GB; $agents agents," \
  "$((pairs * 2 + 2)) interfaces each; timeout ${timeout_s} s, retries $retries"
bash "$src/scripts/testdb" start "$work/db" >/dev/null
set -a
# shellcheck disable=SC1091
source "$work/db/env"
set +a
sql "CREATE TABLE IF NOT EXISTS lab LIKE traffic"
hub_start
setup_pids=()
for i in $(seq 1 "$agents"); do
  agent_start "$i" &
  setup_pids+=($!)
  echo "$!" >>"$work/setup.pids"
  if [ "${#setup_pids[@]}" -ge 32 ]; then
    wait "${setup_pids[@]}"
    setup_pids=()
  fi
done
[ "${#setup_pids[@]}" -gt 0 ] && wait "${setup_pids[@]}"
: >"$work/setup.pids"  # all ended: their pids may be reused from now on
for i in $(seq 1 "$agents"); do
  [ -S "$work/agents/$i/vde/ctl" ] || [ -e "$work/agents/$i/vde/ctl" ] ||
    { echo "snmp_lab: no switch of agent $i" >&2; cat "$work/agents/$i/vde.log" >&2; exit 1; }
  wire_start "$i" 0
done
# The store agent: 5,000 counters on its own loopback.
lab_ns_add "$run-store"
mkdir -p "$work/store"
agent_traffic_links "$run-store" "$store_pairs"
snmpd_start "$run-store" "$work/store" 127.0.0.1 127.0.0.1
agent_traffic_start "$run-store" "$store_pairs"
sleep 2
for _ in $(seq 1 50); do
  ip netns exec "$hub" snmpget -v2c -c public -t 0.5 -r 0 "$(agent_ip "$agents")" .1.3.6.1.2.1.1.3.0 \
    >/dev/null 2>&1 && break
  sleep 0.2
done
read_oids "$hub" "$(agent_ip 1)" "$work/oids"
read_oids "$run-store" 127.0.0.1 "$work/store.oids"
head -n "$store_targets" "$work/store.oids" |
  awk '{ printf "127.0.0.1 %s %d public lab %d\n", $1, $2, NR }' >"$work/store.targets"
echo "snmp_lab: set up in $((SECONDS - started)) s; $(wc -l <"$work/oids") counters per agent," \
  "$(wc -l <"$work/store.targets") on the store agent; engines: $engines"

# --- scenarios -----------------------------------------------------------------
header | tee -a "$results"
if [ -n "${LAB_SCENARIOS:-}" ]; then
  for wanted in $LAB_SCENARIOS; do
    IFS=: read -r n rtt pct loss <<<"$wanted"
    scenario "$n" "$rtt" "$pct" run "${loss:-0}"
  done
elif [ "$quick" -eq 1 ]; then
  for rtt in 0 20; do
    for pct in 0 5; do scenario 1000 "$rtt" "$pct"; done
  done
else
  for rtt in 0 5 20 50; do
    for pct in 0 5; do scenario 1000 "$rtt" "$pct"; done
  done
  for rtt in 0 5 20; do scenario 10000 "$rtt" 0; done
  scenario 10000 50 0 estimate
  scenario 10000 20 5
  scenario 10000 50 5 estimate
  if [ "$big" -eq 1 ]; then
    scenario 100000 0 0
    scenario 100000 20 5 estimate
  fi
fi
[ "${LAB_STORE:-1}" = 1 ] && store_scenarios
goals
markdown_table
echo "snmp_lab: done in $((SECONDS - started)) s"
if [ -n "${LAB_RESULTS:-}" ]; then cp "$results" "$LAB_RESULTS"; fi

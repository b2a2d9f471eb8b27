#!/usr/bin/env bash
# Reboot side by side: the test agent (scripts/testbadagent) restarts with its
# counters back near 0 between two polls, and MRTG (Debian's mrtg, its rateup
# log) and kelppoll (both engines, Reset_Check no and yes) poll the same three
# phases; prints what each stored for a 32-bit (ifInOctets.1) and a 64-bit
# (ifHCInOctets.1) counter.
#
# Usage: bench/reset_compare.sh [BUILD_DIR] [MRTG_INTERVAL]
#   BUILD_DIR holds bin/kelppoll (default: build); MRTG_INTERVAL seconds between
#   MRTG's polls (default 60: MRTG stores rates, and its MaxBytes bound is a rate).
# Installs mrtg when missing (apt-get, idempotent; the tests do not need it).
# Starts its own private MariaDB in a temp folder and the agent, stops them at the end.
#
# The phases (interface 1 grows 1000 bytes per second of the agent's counter
# time, ifHCInOctets.1 the same, ifInOctets.1 modulo 2^32):
#   1  agent up 50000 s, counter time 10,000,000 s: 64-bit 10,000,000,000, 32-bit 1,410,065,408
#   2  the agent restarted: counter time 2 s, 2,000 in both, uptime near 0
#   3  counter time 5 s: 5,000 in both (3,000 moved since phase 2)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
mrtg_interval=${2:-60}
kelppoll=$build/bin/kelppoll
[ -x "$kelppoll" ] || { echo "reset_compare: no $kelppoll (build it first)" >&2; exit 2; }

if ! command -v mrtg >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y mrtg >/dev/null
fi

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_reset_compare.XXXXXX")
stop_agent() { bash "$src/scripts/testbadagent" stop "$work/agent" >/dev/null 2>&1 || true; }
bench_on_stop=stop_agent
bench_services "$work"
bench_poller_setup
bash "$src/scripts/testbadagent" start "$work/agent" >/dev/null
# shellcheck disable=SC1091
. "$work/agent/badagent.env"
port=$KELP_BADAGENT_PORT
in32=.1.3.6.1.2.1.2.2.1.10.1
in64=.1.3.6.1.2.1.31.1.1.1.6.1

phase() {  # N: the agent's mode of phase N
  case $1 in
    1) bash "$src/scripts/testbadagent" mode "$work/agent" "uptime 50000" "clock 10000000" ;;
    2) bash "$src/scripts/testbadagent" mode "$work/agent" restart "clock 2" ;;
    3) bash "$src/scripts/testbadagent" mode "$work/agent" restart "clock 5" ;;
  esac
}

# ---- MRTG: one run per phase, $mrtg_interval apart, two MaxBytes side by side ----
mrtg_conf() {  # NAME MAXBYTES
  mkdir -p "$work/mrtg-$1"
  cat >"$work/mrtg-$1/mrtg.cfg" <<EOF
WorkDir: $work/mrtg-$1
LogFormat: rateup
Options[_]: growright
MaxBytes[_]: $2
Target[c32]: $in32&$in32:public@127.0.0.1:$port
Title[c32]: 32-bit
PageTop[c32]: 32-bit
Target[c64]: $in64&$in64:public@127.0.0.1:$port::::2
Title[c64]: 64-bit
PageTop[c64]: 64-bit
EOF
}
mrtg_conf gbit 125000000      # a 1 Gbit/s interface's bound
mrtg_conf open 1000000000000  # no practical bound
for n in 1 2 3; do
  phase "$n"
  for c in gbit open; do
    env LANG=C MIBS='' mrtg "$work/mrtg-$c/mrtg.cfg" >>"$work/mrtg.out" 2>&1 || true
  done
  [ "$n" = 3 ] || sleep "$mrtg_interval"
done

echo "MRTG, polls ${mrtg_interval} s apart: the rateup log's first lines (the last counters read, then time, in and out B/s average, in and out B/s maximum)"
for c in gbit open; do
  for t in c32 c64; do
    printf '  MaxBytes %-13s %s:\n' "$(sed -n 's/^MaxBytes\[_\]: //p' "$work/mrtg-$c/mrtg.cfg")" "$t"
    sed -n '1,4p' "$work/mrtg-$c/$t.log" | sed 's/^/    /'
  done
done

# ---- KELP: each engine with and without the check, the same three phases ----
bench_sql "CREATE TABLE IF NOT EXISTS reset32 LIKE traffic"
bench_sql "CREATE TABLE IF NOT EXISTS reset64 LIKE traffic"
printf '127.0.0.1 %s 32 public reset32 1\n127.0.0.1 %s 64 public reset64 1\n' "$in32" "$in64" \
  >"$work/targets"

kelp_run() {  # ENGINE CHECK
  local id=$3
  sed -i "s/ [0-9]*\$/ $id/" "$work/targets"
  printf 'Interval 2\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nSNMP_Port %s\nThreads 2\nEngine %s\nReset_Check %s\n' \
    "$port" "$1" "$2" >"$work/kelp.conf"
  : >"$work/kelp.out"
  phase 1
  "$kelppoll" -m -v -c "$work/kelp.conf" -t "$work/targets" >"$work/kelp.out" 2>&1 &
  bench_poller_pid=$!
  for n in 1 2 3; do
    until grep -q "Poll round $n complete" "$work/kelp.out"; do
      kill -0 "$bench_poller_pid" 2>/dev/null || { cat "$work/kelp.out" >&2; exit 1; }
      sleep 0.05
    done
    [ "$n" = 3 ] || phase $((n + 1))
  done
  kill -TERM "$bench_poller_pid"
  wait "$bench_poller_pid" || true
  bench_poller_pid=
  for t in reset32 reset64; do
    printf '  %-8s Reset_Check %-3s %s rows: %s\n' "$1" "$2" "$t" \
      "$(bench_sql "SELECT GROUP_CONCAT(counter ORDER BY dtime, counter SEPARATOR ', ') FROM $t WHERE id = $id" | sed 's/NULL/(none)/')"
  done
  grep -E '^\*\*\* Counter (Wrap|Reset)|^\*\*\* Out of Range' "$work/kelp.out" | sed 's/^/    /'
}

echo "KELP (OutOfRange 93750000000, the default): the rows of rounds 2 and 3 (round 1 is a first poll)"
id=0
for engine in threads async; do
  for check in no yes; do
    id=$((id + 1))
    kelp_run "$engine" "$check" "$id"
  done
done
echo "load: $(uptime)"

#!/usr/bin/env bash
# Plot benchmark: wall time and peak memory of one kelpplot run over one day,
# one week and one year of 5-minute rows, for 1 and 15 series, beside the time
# the MariaDB client takes to run the same SELECTs against the same server.
#
# Usage: bench/plot_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR holds bin/kelpplot (default: build); RUNS per figure (default 3,
#   the best wall time and the largest peak memory are shown).
# Starts its own private MariaDB on loopback (scripts/testdb) in a temp folder
# and stops it at the end.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=${1:-$src/build}
runs=${2:-3}
kelpplot=$build/bin/kelpplot
[ -x "$kelpplot" ] || { echo "plot_bench: no $kelpplot (build kelpplot first)" >&2; exit 2; }

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_plot_bench.XXXXXX")
bench_services "$work"
client() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" -usnmp -psnmp kelp "$@"; }

conf=$work/kelp.conf
printf 'Interval\t300\nDB_Host\tlocalhost\nDB_Database\tkelp\nDB_User\tsnmp\nDB_Pass\tsnmp\n' >"$conf"

table=bench_plot
rows_per_year=105120  # 365 days of 5-minute rows
end=$(( $(date +%s) / 300 * 300 ))
first=$(( end - 300 * rows_per_year ))
client -e "DROP TABLE IF EXISTS \`$table\`;
  CREATE TABLE \`$table\` (id INT NOT NULL, dtime DATETIME NOT NULL,
    counter BIGINT UNSIGNED NOT NULL, KEY id_dtime_counter (id, dtime, counter)) ENGINE=InnoDB"
for id in 1 2 3 4 5; do
  client -e "INSERT INTO \`$table\` SELECT $id, FROM_UNIXTIME($first + 300 * seq),
    30000000 + (seq * 7919 + $id * 104729) % 20000000 FROM seq_1_to_$rows_per_year"
done

# The range query of one series, as kelpplot writes it.
range_query() {  # begin end id
  printf 'SELECT `counter`, UNIX_TIMESTAMP(`dtime`) FROM `%s` WHERE `dtime` > FROM_UNIXTIME(%s) AND `dtime` <= FROM_UNIXTIME(%s) AND `id`=%s ORDER BY `dtime` ASC' \
    "$table" "$1" "$2" "$3"
}

# Checks that the texts above are the ones kelpplot sends (one day, one series).
check_queries() {
  local begin=$((end - 86400)) sent
  sent=$("$kelpplot" -vvv -c "$conf" -o "$work/check.png" -t "$table" -i 1 "$begin" "$end" 2>&1 |
    sed -n 's/^  Query String: //p' | head -n 1)
  if [ "$sent" != "$(range_query "$begin" "$end" 1)" ]; then
    echo "plot_bench: kelpplot's query differs from the client's:" >&2
    echo "  kelpplot: $sent" >&2
    echo "  client:   $(range_query "$begin" "$end" 1)" >&2
    exit 1
  fi
}

# Best wall seconds and largest peak resident KB of RUNS runs of a command.
measure() {  # command...
  local best="" peak=0 t0 t1 wall kb
  for _ in $(seq 1 "$runs"); do
    t0=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
      { echo "plot_bench: failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
    t1=$(date +%s.%N)
    wall=$(echo "$t1 - $t0" | bc -l)
    kb=$(tail -n 1 "$work/time.txt")
    if [ -z "$best" ] || [ "$(echo "$wall < $best" | bc -l)" = 1 ]; then best=$wall; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  printf '%.3f %d\n' "$best" "$peak"
}

check_queries

printf '%-5s %6s %9s %12s %12s %12s %12s %7s\n' span series rows kelpplot_s kelpplot_KB \
  client_s client_KB ratio
for span in day week year; do
  case $span in
    day) secs=86400 ;;
    week) secs=604800 ;;
    year) secs=$((300 * rows_per_year)) ;;
  esac
  begin=$((end - secs))
  for series in 1 15; do
    if [ "$series" = 1 ]; then
      args=(-t "$table" -i 1)
      ids=(1)
      tables=1
    else
      args=(-t "$table" -t "$table" -t "$table" -i 1 -i 2 -i 3 -i 4 -i 5)
      ids=(1 2 3 4 5)
      tables=3
    fi
    : >"$work/q.sql"
    for _ in $(seq 1 $tables); do
      for id in "${ids[@]}"; do
        echo "$(range_query "$begin" "$end" "$id");" >>"$work/q.sql"
      done
    done
    rows=$(( secs / 300 * series ))
    # One run each to warm the server's buffer pool.
    "$kelpplot" -c "$conf" -o "$work/g.png" "${args[@]}" "$begin" "$end"
    client --batch --skip-column-names <"$work/q.sql" >/dev/null
    read -r pw pk < <(measure "$kelpplot" -c "$conf" -o "$work/g.png" "${args[@]}" "$begin" "$end")
    read -r cw ck < <(measure bash -c "mariadb --no-defaults --socket='$MYSQL_UNIX_PORT' -usnmp -psnmp kelp --batch --skip-column-names <'$work/q.sql'")
    ratio=$(echo "$pw / $cw" | bc -l)
    printf '%-5s %6d %9d %12s %12d %12s %12d %7.2f\n' "$span" "$series" "$rows" "$pw" "$pk" \
      "$cw" "$ck" "$ratio"
  done
done

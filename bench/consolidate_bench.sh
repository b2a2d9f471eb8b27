#!/usr/bin/env bash
# Consolidation benchmark: kelpplot with and without -s beside rrdtool graph on
# the same data (15 series, a year of 5-minute rows), the cost of kelpconsolidate
# (from nothing and one incremental run after a 5-minute round of many ids),
# retention by batched deletes beside dropping a day partition, and the storage
# per id and year of raw rows and of steps.
#
# Usage: bench/consolidate_bench.sh [BUILD_DIR] [RUNS] [IDS] [DAYS] [PARTS]
#   BUILD_DIR holds bin/kelpplot and bin/kelpconsolidate (default: build);
#   RUNS per graph figure (default 5, the median is shown); IDS and DAYS the
#   size of the consolidation set (default 10000 ids, 3 days of 5-minute rows:
#   a year of 10,000 ids, 1.05 billion rows, does not fit a test machine; the
#   rate in rows per second is what carries over). PARTS: all (default), graphs
#   (graphs and storage) or consolidation (consolidation and retention).
# Starts its own private MariaDB on loopback (scripts/testdb) in a temp folder
# and stops it at the end. Needs rrdtool (scripts/install-deps --bench).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=${1:-$src/build}
runs=${2:-5}
many_ids=${3:-10000}
many_days=${4:-3}
parts=${5:-all}
kelpplot=$build/bin/kelpplot
kelpconsolidate=$build/bin/kelpconsolidate
for p in "$kelpplot" "$kelpconsolidate"; do
  [ -x "$p" ] || { echo "consolidate_bench: no $p (build first)" >&2; exit 2; }
done
command -v rrdtool >/dev/null || { echo "consolidate_bench: rrdtool missing (scripts/install-deps --bench)" >&2; exit 2; }

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_consolidate_bench.XXXXXX")
bench_services "$work"
client() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" -usnmp -psnmp kelp "$@"; }
# The server's administrator (the test server's own user, over the socket).
admin() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" kelp "$@"; }
steps_client() {
  mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" -ukelpconsolidate -pkelpconsolidate kelp "$@"
}

conf_for() {  # user
  printf 'Interval\t300\nDB_Host\tlocalhost\nDB_Database\tkelp\nDB_User\t%s\nDB_Pass\t%s\n' "$1" "$1"
}
conf_for kelpweb >"$work/web.conf"
conf_for kelpconsolidate >"$work/consolidate.conf"

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now_s() { date +%s.%N; }

# Median wall seconds of RUNS runs of a command (output discarded).
measure() {
  local t0 t1
  for _ in $(seq 1 "$runs"); do
    t0=$(now_s)
    "$@" >/dev/null 2>"$work/err.txt" ||
      { echo "consolidate_bench: failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
    t1=$(now_s)
    echo "$t1 - $t0" | bc -l
  done | median
}

end=$(( $(date +%s) / 300 * 300 ))
if [ "$parts" != consolidation ]; then
# --- The graph data set: 5 ids, a year of 5-minute rows, as bench/plot_bench.sh.
table=bench_plot
rows_per_year=105120
first=$(( end - 300 * rows_per_year ))
client -e "DROP TABLE IF EXISTS \`$table\`; CREATE TABLE \`$table\` LIKE \`traffic\`"
for id in 1 2 3 4 5; do
  client -e "INSERT INTO \`$table\` SELECT $id, FROM_UNIXTIME($first + 300 * seq),
    30000000 + (seq * 7919 + $id * 104729) % 20000000 FROM seq_1_to_$rows_per_year"
done
t0=$(now_s)
"$kelpconsolidate" -c "$work/consolidate.conf" -t "$table"
t1=$(now_s)
echo "consolidated 5 ids x $rows_per_year rows in $(printf '%.2f' "$(echo "$t1 - $t0" | bc -l)") s"

# The same rows in rrdtool: one file per id, ABSOLUTE (a stored difference per
# step, as the rows hold), with a year at 5 minutes, hours and days.
for id in 1 2 3 4 5; do
  rrd=$work/id$id.rrd
  rrdtool create "$rrd" --start $((first)) --step 300 DS:v:ABSOLUTE:600:0:U \
    RRA:AVERAGE:0.5:1:$rows_per_year RRA:AVERAGE:0.5:12:8784 RRA:AVERAGE:0.5:288:800 \
    RRA:MAX:0.5:12:8784 RRA:MAX:0.5:288:800
  awk -v f="$first" -v id="$id" -v n="$rows_per_year" 'BEGIN {
      for (s = 1; s <= n; s++) printf "%d:%d\n", f + 300 * s, 30000000 + (s * 7919 + id * 104729) % 20000000
    }' | xargs -n 2000 rrdtool update "$rrd"
done

kelp_args() {  # series -> the kelpplot table and id options
  if [ "$1" = 1 ]; then
    echo "-t $table -i 1"
  else
    echo "-t $table -t $table -t $table -i 1 -i 2 -i 3 -i 4 -i 5"
  fi
}
rrd_args() {  # series begin end -> rrdtool graph arguments
  local series=$1 k id
  echo "$work/r.png --start $2 --end $3 -w 500 -h 150 -a PNG"
  for k in $(seq 1 "$series"); do
    id=$(( (k - 1) % 5 + 1 ))
    echo "DEF:s$k=$work/id$id.rrd:v:AVERAGE LINE1:s$k#0000ff:s$k"
    echo "GPRINT:s$k:MAX:%6.2lf%s GPRINT:s$k:AVERAGE:%6.2lf%s GPRINT:s$k:LAST:%6.2lf%s"
  done
}

printf '\nGraphs, median of %d runs, one process each (seconds):\n' "$runs"
printf '%-6s %6s %12s %12s %12s %8s %8s\n' span series kelpplot kelpplot_-s rrdtool source s/rrd
declare -A kelp_s
for span in day week month year; do
  case $span in
    day) secs=86400 ;;
    week) secs=604800 ;;
    month) secs=2678400 ;;
    year) secs=$((300 * rows_per_year)) ;;
  esac
  begin=$((end - secs))
  for series in 1 15; do
    # shellcheck disable=SC2207
    ka=($(kelp_args "$series"))
    # shellcheck disable=SC2207
    ra=($(rrd_args "$series" "$begin" "$end"))
    # One run each to warm the server's buffer pool and the page cache.
    "$kelpplot" -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$begin" "$end"
    "$kelpplot" -s -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$begin" "$end"
    rrdtool graph "${ra[@]}" >/dev/null
    source=$("$kelpplot" -v -s -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$begin" "$end" 2>&1 |
      sed -n 's/.*  Source: \([a-z]*\) .*/\1/p' | head -n 1)
    raw=$(measure "$kelpplot" -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$begin" "$end")
    steps=$(measure "$kelpplot" -s -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$begin" "$end")
    rrd=$(measure rrdtool graph "${ra[@]}")
    kelp_s[$span.$series]=$steps
    printf '%-6s %6d %12.3f %12.3f %12.3f %8s %8.2f\n' "$span" "$series" "$raw" "$steps" "$rrd" \
      "$source" "$(echo "$steps / $rrd" | bc -l)"
    [ "$span.$series" = year.15 ] && rrd_year15=$rrd
  done
done
printf 'goal: year of 15 series with -s <= rrdtool graph: %.3f s vs %.3f s (%s)\n' \
  "${kelp_s[year.15]}" "$rrd_year15" \
  "$( [ "$(echo "${kelp_s[year.15]} <= $rrd_year15" | bc -l)" = 1 ] && echo met || echo NOT met)"
ratio=$(echo "${kelp_s[year.1]} / ${kelp_s[day.1]}" | bc -l)
printf 'goal: year of 1 series with -s <= 1.5 x day of 1 series: %.2f x (%s)\n' "$ratio" \
  "$( [ "$(echo "$ratio <= 1.5" | bc -l)" = 1 ] && echo met || echo NOT met)"

# --- Storage per id and year.
client -e "ANALYZE TABLE \`$table\`" >/dev/null
steps_client -e "ANALYZE TABLE \`kelp_steps\`.\`${table}_hour\`, \`kelp_steps\`.\`${table}_day\`" >/dev/null
size_of() {  # schema table
  admin --batch --skip-column-names -e "SELECT DATA_LENGTH + INDEX_LENGTH FROM
    information_schema.TABLES WHERE TABLE_SCHEMA='$1' AND TABLE_NAME='$2'"
}
raw_b=$(size_of kelp "$table")
hour_b=$(size_of kelp_steps "${table}_hour")
day_b=$(size_of kelp_steps "${table}_day")
rrd_b=$(stat -c %s "$work/id1.rrd")
printf '\nStorage per id and year (InnoDB data + index, 5 ids):\n'
printf '  raw rows    %8.1f KiB (%d rows)\n' "$(echo "$raw_b / 5 / 1024" | bc -l)" "$rows_per_year"
printf '  hour steps  %8.1f KiB (8760 rows)\n' "$(echo "$hour_b / 5 / 1024" | bc -l)"
printf '  day steps   %8.1f KiB (365 rows)\n' "$(echo "$day_b / 5 / 1024" | bc -l)"
printf '  rrd file    %8.1f KiB (its five archives)\n' "$(echo "$rrd_b / 1024" | bc -l)"

fi
[ "$parts" = graphs ] && exit 0

# --- Consolidation cost: many ids from nothing, then one round and one run.
big=bench_many
big_rows=$(( many_days * 288 ))
client -e "DROP TABLE IF EXISTS \`$big\`; CREATE TABLE \`$big\` LIKE \`traffic\`"
# A round of all ids every 300 s (loaded in index order: the consolidator
# reads the same rows whatever order they came in).
big_first=$(( end - 300 * big_rows ))
client -e "INSERT INTO \`$big\` SELECT i.seq, FROM_UNIXTIME($big_first + 300 * r.seq),
  1000 + (r.seq * 7919 + i.seq * 104729) % 2000000
  FROM seq_1_to_$((big_rows - 1)) r JOIN seq_1_to_$many_ids i ORDER BY i.seq, r.seq"
total=$(client --batch --skip-column-names -e "SELECT COUNT(*) FROM \`$big\`")
t0=$(now_s)
"$kelpconsolidate" -c "$work/consolidate.conf" -t "$big"
t1=$(now_s)
full=$(echo "$t1 - $t0" | bc -l)
client -e "INSERT INTO \`$big\` SELECT seq, NOW(), 1234 FROM seq_1_to_$many_ids"
t0=$(now_s)
"$kelpconsolidate" -c "$work/consolidate.conf" -t "$big"
t1=$(now_s)
incr=$(echo "$t1 - $t0" | bc -l)
t0=$(now_s)
"$kelpconsolidate" -c "$work/consolidate.conf" -t "$big"
t1=$(now_s)
again=$(echo "$t1 - $t0" | bc -l)
printf '\nConsolidation, %d ids x %d days (%d raw rows):\n' "$many_ids" "$many_days" "$total"
printf '  from nothing            %8.2f s  %10.0f rows/s\n' "$full" "$(echo "$total / $full" | bc -l)"
printf '  after one round of %d   %8.2f s\n' "$many_ids" "$incr"
printf '  again, nothing new      %8.2f s\n' "$again"

# --- Retention: the days before yesterday, by batched deletes (kelpconsolidate
# -r 1) and by dropping day partitions of a partitioned copy.
part=bench_part
cut=$(client --batch --skip-column-names -e "SELECT DATE(NOW() - INTERVAL 1 DAY)")
plist=""
for d in $(seq "$((many_days + 1))" -1 0); do
  day=$(client --batch --skip-column-names -e "SELECT DATE(NOW() - INTERVAL $d DAY) + INTERVAL 1 DAY")
  plist="$plist PARTITION \`p$d\` VALUES LESS THAN ('$day'),"
done
client -e "DROP TABLE IF EXISTS \`$part\`; CREATE TABLE \`$part\` (\`id\` INT NOT NULL,
  \`dtime\` DATETIME NOT NULL, \`counter\` BIGINT UNSIGNED NOT NULL,
  KEY \`id_dtime_counter\` (\`id\`, \`dtime\`, \`counter\`)) ENGINE=InnoDB
  PARTITION BY RANGE COLUMNS (\`dtime\`) (${plist} PARTITION \`pmax\` VALUES LESS THAN (MAXVALUE));
  INSERT INTO \`$part\` SELECT * FROM \`$big\`"
"$kelpconsolidate" -c "$work/consolidate.conf" -t "$part"
old=$(client --batch --skip-column-names -e "SELECT COUNT(*) FROM \`$big\` WHERE \`dtime\` < '$cut'")
t0=$(now_s)
"$kelpconsolidate" -c "$work/consolidate.conf" -t "$big" -r 1
t1=$(now_s)
deleted=$(echo "$t1 - $t0" | bc -l)
left=$(client --batch --skip-column-names -e "SELECT COUNT(*) FROM \`$big\` WHERE \`dtime\` < '$cut'")
drop=$(client --batch --skip-column-names -e "SELECT GROUP_CONCAT(CONCAT('\`', PARTITION_NAME, '\`'))
  FROM information_schema.PARTITIONS WHERE TABLE_SCHEMA='kelp' AND TABLE_NAME='$part'
  AND PARTITION_NAME <> 'pmax' AND PARTITION_DESCRIPTION <= '''$cut'''")
t0=$(now_s)
check=$(admin --batch --skip-column-names -e "
  SELECT COUNT(*) FROM (SELECT \`id\`, FLOOR(UNIX_TIMESTAMP(\`dtime\`)/3600)*3600 AS \`h\`,
    COUNT(*) AS \`n\`, SUM(\`counter\`) % 18446744073709551616 AS \`s\`
    FROM \`$part\` PARTITION ($drop) GROUP BY \`id\`, \`h\`) r
  LEFT JOIN \`kelp_steps\`.\`${part}_hour\` st ON st.\`id\` = r.\`id\` AND st.\`step\` = r.\`h\`
  WHERE st.\`id\` IS NULL OR st.\`nrows\` <> r.\`n\` OR st.\`sum_counter\` <> r.\`s\`")
t1=$(now_s)
checked=$(echo "$t1 - $t0" | bc -l)
[ "$check" = 0 ] || { echo "consolidate_bench: $check hours of the partitions not consolidated" >&2; exit 1; }
t0=$(now_s)
client -e "ALTER TABLE \`$part\` DROP PARTITION ${drop//\`/}"
t1=$(now_s)
dropped=$(echo "$t1 - $t0" | bc -l)
printf '\nRetention of %d raw rows (the days before yesterday, %d ids):\n' "$old" "$many_ids"
printf '  kelpconsolidate -r 1 (id by id, day by day)  %8.2f s  %10.0f rows/s  (%d left)\n' \
  "$deleted" "$(echo "$old / $deleted" | bc -l)" "$left"
printf '  partitions: check %.2f s + DROP PARTITION %.3f s\n' "$checked" "$dropped"

#!/usr/bin/env bash
# Storage benchmark: the layouts of a data table side by side in one private
# MariaDB, each holding the same year of 5-minute rows of IDS ids, written in
# the poller's order (a round of every id, then the next). Per layout: the
# space per id and year as written and after a rebuild, the rows per second
# insert_bench stores (the row writer, text and bulk batches), kelpplot's time
# for a day, week, month and year of 1 and 15 series (raw rows and -s) and the
# server's share of the raw year (the same SELECT by the mariadb client),
# kelpconsolidate from nothing, and retention of the oldest month (batched
# deletes or a dropped partition) with the insert rate while it runs; last,
# scripts/kelp-layout migrate of the plain table to RocksDB, the same way.
#
# Usage: bench/storage_bench.sh [BUILD_DIR] [IDS] [RUNS] [LAYOUTS]
#   BUILD_DIR holds bin/kelpplot, bin/kelpconsolidate and bin/insert_bench
#   (default: build); IDS (default 20, at least 15) ids of a year each; RUNS per
#   graph figure (default 3, the median is shown); LAYOUTS a comma list of the
#   names below (default all).
# Space: InnoDB tables are the blocks their .ibd files hold on disk (punched
# holes of page compression not counted) after FLUSH TABLES ... FOR EXPORT;
# RocksDB tables the engine's DATA_LENGTH (its SST files) after a flush of the
# memtable ("written") and after OPTIMIZE TABLE, a full compaction ("rebuilt",
# which the engine's own compactions approach over time). Needs rrdtool only
# for the RRD figure and mariadb-plugin-rocksdb (scripts/install-deps).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=${1:-$src/build}
ids=${2:-20}
runs=${3:-3}
only=${4:-all}
kelpplot=$build/bin/kelpplot
kelpconsolidate=$build/bin/kelpconsolidate
insert_bench=$build/bin/insert_bench
for p in "$kelpplot" "$kelpconsolidate" "$insert_bench"; do
  [ -x "$p" ] || { echo "storage_bench: no $p (build first)" >&2; exit 2; }
done
[ "$ids" -ge 15 ] || { echo "storage_bench: IDS must be at least 15 (15 series)" >&2; exit 2; }

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_storage_bench.XXXXXX")
bench_services "$work"
admin() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" kelp --batch --skip-column-names "$@"; }
admin -e "SELECT 1 FROM information_schema.ENGINES WHERE ENGINE='ROCKSDB' AND SUPPORT='YES'" | grep -q 1 ||
  { echo "storage_bench: the server has no RocksDB engine (scripts/install-deps)" >&2; exit 2; }
datadir=$(admin -e "SELECT @@datadir")

conf_for() {  # user
  printf 'Interval\t300\nDB_Host\tlocalhost\nDB_Database\tkelp\nDB_User\t%s\nDB_Pass\t%s\n' "$1" "$1"
}
conf_for kelpweb >"$work/web.conf"
conf_for kelpconsolidate >"$work/consolidate.conf"
conf_for snmp >"$work/snmp.conf"

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now_s() { date +%s.%N; }
measure() {  # command... -> median wall seconds of RUNS runs
  local t0 t1
  for _ in $(seq 1 "$runs"); do
    t0=$(now_s)
    "$@" >/dev/null 2>"$work/err.txt" ||
      { echo "storage_bench: failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
    t1=$(now_s)
    echo "$t1 - $t0" | bc -l
  done | median
}

# --- The layouts: name and the body of CREATE TABLE after its name.
cols='`id` INT NOT NULL, `dtime` DATETIME NOT NULL, `counter` BIGINT UNSIGNED NOT NULL'
key='KEY `id_dtime_counter` (`id`, `dtime`, `counter`)'
pk='PRIMARY KEY (`id`, `dtime`, `counter`)'
seq='`seq` BIGINT UNSIGNED INVISIBLE NOT NULL DEFAULT UUID_SHORT()'
rpk="PRIMARY KEY (\`id\`, \`dtime\`, \`counter\`, \`seq\`)"
end=$(( $(date +%s) / 300 * 300 ))
rows_per_year=105120
first=$(( end - 300 * rows_per_year ))
first_month=$(date -u -d "@$first" +%Y-%m-01)
months=""
m=$first_month
while [[ ! $m > $(date -u -d "@$end" +%Y-%m-01) ]]; do
  next=$(date -u -d "$m +1 month" +%Y-%m-01)
  months="$months PARTITION \`p$(date -u -d "$m" +%Y%m)\` VALUES LESS THAN ('$next'),"
  m=$next
done
monthly="PARTITION BY RANGE COLUMNS (\`dtime\`) ($months PARTITION \`pmax\` VALUES LESS THAN (MAXVALUE))"
declare -A ddl=(
  [plain]="($cols, $key) ENGINE=InnoDB"
  [plain_pc]="($cols, $key) ENGINE=InnoDB PAGE_COMPRESSED=1 PAGE_COMPRESSION_LEVEL=9"
  [monthly]="($cols, $key) ENGINE=InnoDB $monthly"
  [keyed]="($cols, $pk) ENGINE=InnoDB"
  [keyed_pc]="($cols, $pk) ENGINE=InnoDB PAGE_COMPRESSED=1 PAGE_COMPRESSION_LEVEL=9"
  [keyed_zip4]="($cols, $pk) ENGINE=InnoDB ROW_FORMAT=COMPRESSED KEY_BLOCK_SIZE=4"
  [rocks_hidden]="($cols, $key) ENGINE=RocksDB"
  [rocksdb]="($cols, $seq, $rpk) ENGINE=RocksDB"
  [rocksdb_monthly]="($cols, $seq, $rpk) ENGINE=RocksDB $monthly"
)
order=(plain plain_pc monthly keyed keyed_pc keyed_zip4 rocks_hidden rocksdb rocksdb_monthly)
[ "$only" = all ] || IFS=, read -r -a order <<<"$only"
# The layouts that are drawn, consolidated and retained (the others only stored).
drawn=" plain monthly keyed_pc rocksdb rocksdb_monthly "
echo "storage_bench: $ids ids x $rows_per_year rows, layouts: ${order[*]}; load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

engine_of() { case ${ddl[$1]} in *RocksDB*) echo rocksdb ;; *) echo innodb ;; esac; }
bytes_of() {  # table -> bytes on disk
  if [ "$(engine_of "$1")" = rocksdb ]; then
    admin -e "ANALYZE TABLE \`$1\`" >/dev/null
    admin -e "SELECT DATA_LENGTH + INDEX_LENGTH FROM information_schema.TABLES
      WHERE TABLE_SCHEMA='kelp' AND TABLE_NAME='$1'"
  else
    admin -e "FLUSH TABLES \`$1\` FOR EXPORT; UNLOCK TABLES" >/dev/null
    local f b=0
    for f in "$datadir/kelp/$1.ibd" "$datadir/kelp/$1#P#"*.ibd; do
      [ -f "$f" ] && b=$((b + $(stat -c %b "$f") * 512))
    done
    echo "$b"
  fi
}
kib_per_id() { echo "$1 / $ids / 1024" | bc -l; }

declare -A written rebuilt load_rate text_rate bulk_rate consolidated steps_sum
for l in "${order[@]}"; do
  admin -e "DROP TABLE IF EXISTS \`$l\`; CREATE TABLE \`$l\` ${ddl[$l]}"
  t0=$(now_s)
  # A round of every id every 300 s, as the poller writes them, 10 days per statement.
  for ((d = 0; d < rows_per_year; d += 2880)); do
    n=$(( rows_per_year - d < 2880 ? rows_per_year - d : 2880 ))
    admin -e "INSERT INTO \`$l\` SELECT i.seq, FROM_UNIXTIME($first + 300 * ($d + r.seq)),
      30000000 + (($d + r.seq) * 7919 + i.seq * 104729) % 20000000
      FROM seq_1_to_$n r JOIN seq_1_to_$ids i ORDER BY r.seq, i.seq"
  done
  t1=$(now_s)
  load_rate[$l]=$(echo "$ids * $rows_per_year / ($t1 - $t0)" | bc -l)
  [ "$(engine_of "$l")" = rocksdb ] && admin -e "SET GLOBAL rocksdb_force_flush_memtable_now = 1"
  written[$l]=$(bytes_of "$l")
  admin -e "OPTIMIZE TABLE \`$l\`" >/dev/null
  rebuilt[$l]=$(bytes_of "$l")
  # The row writer: 10,000 rows of one round, batches of 1,000, into an empty
  # table of the layout (a round's rows repeat in the same second: a key of
  # the three columns alone refuses them).
  admin -e "DROP TABLE IF EXISTS \`w_$l\`; CREATE TABLE \`w_$l\` ${ddl[$l]}"
  if out=$("$insert_bench" -c "$work/snmp.conf" "w_$l" 10000 1000 5 2>&1); then
    text_rate[$l]=$(sed -n 's/^text .* \([0-9]*\) rows\/s.*/\1/p' <<<"$out")
    bulk_rate[$l]=$(sed -n 's/^bulk .*s, \([0-9]*\) rows\/s.*/\1/p' <<<"$out")
  else
    text_rate[$l]=refused bulk_rate[$l]=refused
    grep -q Duplicate <<<"$out" || { echo "storage_bench: insert_bench on $l: $out" >&2; exit 1; }
  fi
  admin -e "DROP TABLE \`w_$l\`"
  printf '  %-16s loaded %8.0f rows/s, %8.1f KiB per id written, %8.1f rebuilt\n' "$l" \
    "${load_rate[$l]}" "$(kib_per_id "${written[$l]}")" "$(kib_per_id "${rebuilt[$l]}")"
done

printf '\nSpace per id and year (%d rows), and the row writer (rows/s, 10,000 rows in batches of 1,000):\n' "$rows_per_year"
printf '%-16s %10s %10s %8s %10s %10s %9s\n' layout written rebuilt x_rrd text bulk bulk/plain
plain_bulk=${bulk_rate[plain]:-0}
for l in "${order[@]}"; do
  ratio=-
  [[ ${bulk_rate[$l]} =~ ^[0-9]+$ ]] && [ "$plain_bulk" != 0 ] &&
    ratio=$(printf '%.2f' "$(echo "${bulk_rate[$l]} / $plain_bulk" | bc -l)")
  printf '%-16s %10.1f %10.1f %8.2f %10s %10s %9s\n' "$l" "$(kib_per_id "${written[$l]}")" \
    "$(kib_per_id "${rebuilt[$l]}")" "$(echo "$(kib_per_id "${rebuilt[$l]}") / 972" | bc -l)" \
    "${text_rate[$l]}" "${bulk_rate[$l]}" "$ratio"
done
printf '(KiB per id; x_rrd: rebuilt over the 972 KiB of an RRD with a year at 5 minutes, hours and days)\n'

# --- kelpconsolidate from nothing, and the steps it wrote (equal on every layout).
printf '\nkelpconsolidate from nothing (%d rows):\n' "$((ids * rows_per_year))"
for l in "${order[@]}"; do
  [[ $drawn == *" $l "* ]] || continue
  t0=$(now_s)
  "$kelpconsolidate" -c "$work/consolidate.conf" -t "$l"
  t1=$(now_s)
  consolidated[$l]=$(echo "$t1 - $t0" | bc -l)
  steps_sum[$l]=$(admin -e "SELECT CONCAT(COUNT(*), ' ', SUM(\`nrows\`), ' ', SUM(\`sum_counter\`),
    ' ', BIT_XOR(CRC32(CONCAT_WS(',', \`id\`, \`step\`, \`nrows\`, \`sum_counter\`))))
    FROM \`kelp_steps\`.\`${l}_hour\`")
  same=same
  [ "${steps_sum[$l]}" = "${steps_sum[plain]:-${steps_sum[$l]}}" ] || same=DIFFERENT
  printf '  %-16s %8.2f s %10.0f rows/s  hour steps %s\n' "$l" "${consolidated[$l]}" \
    "$(echo "$ids * $rows_per_year / ${consolidated[$l]}" | bc -l)" "$same"
done

# --- kelpplot: raw rows and steps, 1 and 15 series; the server's share of the
# raw year of 1 series (the SELECT the plotter sends, read by the client).
kelp_args() {  # table series: 15 series are 3 tables (here the same) of 5 ids
  if [ "$2" = 1 ]; then echo "-t $1 -i 1"; else echo "-t $1 -t $1 -t $1 -i 1 -i 2 -i 3 -i 4 -i 5"; fi
}
printf '\nkelpplot, median of %d runs (seconds; raw rows / -s):\n' "$runs"
printf '%-16s' layout
for span in day week month year; do printf ' %13s %13s' "$span.1" "$span.15"; done
printf ' %9s\n' select.yr
for l in "${order[@]}"; do
  [[ $drawn == *" $l "* ]] || continue
  printf '%-16s' "$l"
  for span in day week month year; do
    case $span in
      day) secs=86400 ;; week) secs=604800 ;; month) secs=2678400 ;; year) secs=$((300 * rows_per_year)) ;;
    esac
    for series in 1 15; do
      # shellcheck disable=SC2207
      ka=($(kelp_args "$l" "$series"))
      "$kelpplot" -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$((end - secs))" "$end"
      raw=$(measure "$kelpplot" -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$((end - secs))" "$end")
      steps=$(measure "$kelpplot" -s -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$((end - secs))" "$end")
      printf ' %6.3f/%6.3f' "$raw" "$steps"
    done
  done
  sel=$(measure admin -e "SELECT \`dtime\`, \`counter\` FROM \`$l\` WHERE \`id\` = 1
    AND \`dtime\` BETWEEN FROM_UNIXTIME($first) AND FROM_UNIXTIME($end) ORDER BY \`dtime\`")
  printf ' %9.3f\n' "$sel"
done

# --- Retention of the oldest month while the row writer stores rounds into
# the same table: kelpconsolidate -r (batched deletes) on the plain layouts,
# scripts/kelp-layout drop-months on the partitioned ones.
cut=$(date -u -d "$first_month +2 month" +%Y-%m-01)
days=$(( (end - $(date -u -d "$cut" +%s)) / 86400 + 1 ))
conf_for "$(id -un)" >"$work/admin.conf"
printf '\nRetention of the rows before %s while insert_bench stores 10,000 rows per run into the same table:\n' "$cut"
printf '%-16s %10s %10s %12s %12s %8s\n' layout removed seconds bulk_before bulk_during ratio
bulk_of() { sed -n 's/^bulk .*s, \([0-9]*\) rows\/s.*/\1/p'; }
for l in "${order[@]}"; do
  [[ $drawn == *" $l "* ]] || continue
  [[ $l != keyed* ]] || continue  # refuses the writer's repeated rows
  before=$(admin -e "SELECT COUNT(*) FROM \`$l\` WHERE \`dtime\` < FROM_UNIXTIME($end)")
  base=$("$insert_bench" -c "$work/snmp.conf" "$l" 10000 1000 5 | bulk_of)
  # One run at a time (a connection, text and bulk rows) until the retention ends.
  rm -f "$work/stop" "$work/during.txt"
  (until [ -f "$work/stop" ]; do
     "$insert_bench" -c "$work/snmp.conf" "$l" 10000 1000 1 | bulk_of >>"$work/during.txt"
   done) &
  writer=$!
  t0=$(now_s)
  case $l in
    *monthly) bash "$src/scripts/kelp-layout" drop-months "$l" "$cut" -- \
                --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" >/dev/null ;;
    *) "$kelpconsolidate" -c "$work/consolidate.conf" -t "$l" -r "$days" ;;
  esac
  t1=$(now_s)
  touch "$work/stop"
  wait "$writer"
  after=$(admin -e "SELECT COUNT(*) FROM \`$l\` WHERE \`dtime\` < FROM_UNIXTIME($end)")
  during=$(median <"$work/during.txt")
  printf '%-16s %10d %10.2f %12s %12s %8.2f  (%d runs during)\n' "$l" "$((before - after))" \
    "$(echo "$t1 - $t0" | bc -l)" "$base" "$during" "$(echo "$during / $base" | bc -l)" \
    "$(wc -l <"$work/during.txt")"
done

# --- scripts/kelp-layout migrate of the plain table to RocksDB while the row
# writer stores rounds into it (and, after the swap, into the new table).
if [[ " ${order[*]} " == *" plain "* ]]; then
  before=$(admin -e "SELECT COUNT(*) FROM \`plain\`")
  base=$("$insert_bench" -c "$work/snmp.conf" plain 10000 1000 5 | bulk_of)
  rm -f "$work/stop" "$work/during.txt"
  (until [ -f "$work/stop" ]; do
     "$insert_bench" -c "$work/snmp.conf" plain 10000 1000 1 | bulk_of >>"$work/during.txt"
   done) &
  writer=$!
  t0=$(now_s)
  bash "$src/scripts/kelp-layout" migrate plain rocksdb -- \
    --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" >"$work/migrate.txt"
  t1=$(now_s)
  touch "$work/stop"
  wait "$writer"
  during=$(median <"$work/during.txt")
  printf '\nscripts/kelp-layout migrate plain rocksdb (%d rows) while insert_bench stores into it:\n' "$before"
  printf '  %.2f s; bulk rows/s before %s, during %s (%.2f, %d runs during)\n' "$(echo "$t1 - $t0" | bc -l)" \
    "$base" "$during" "$(echo "$during / $base" | bc -l)" "$(wc -l <"$work/during.txt")"
  sed 's/^/  /' "$work/migrate.txt"
fi

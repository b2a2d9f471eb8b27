#!/usr/bin/env bash
# The check of scripts/kelp-layout drop-months side by side on the same rows:
# the grouped read of a month joined to its hour steps (the whole check before,
# now only when the totals differ) and drop-months as it is now (the month's
# totals against its steps' totals, then DROP PARTITION), in one private
# MariaDB holding one day of IDS ids (ROUNDS rounds of it) alone in its month.
#
# Usage: bench/drop_check_bench.sh [IDS] [ROUNDS]   (default 250000 ids, 12 rounds)
# The hour steps are made by one grouped INSERT (the check reads only `nrows`
# and `sum_counter`), as in bench/million_lab.sh. Figures: seconds, each the
# wall time of the mariadb client or of the script.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
ids=${1:-250000}
rounds=${2:-12}
[[ $ids =~ ^[1-9][0-9]*$ && $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [IDS] [ROUNDS]" >&2; exit 2; }

work=$(mktemp -d /tmp/kdc.XXXXXX)
cleanup() {
  bash "$src/scripts/testdb" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
KELP_DB_BUFFER_POOL=${KDC_POOL:-1G} bash "$src/scripts/testdb" start "$work/db" >/dev/null
# shellcheck disable=SC1091
. "$work/db/env"
export MYSQL_UNIX_PORT
admin() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" kelp -N -e "$1"; }
now_s() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now_s)" 'BEGIN { printf "%.1f", b - a }'; }

day=2026-10-15
admin "CREATE TABLE bench_m (\`id\` INT NOT NULL, \`dtime\` DATETIME NOT NULL,
  \`counter\` BIGINT UNSIGNED NOT NULL, KEY \`id_dtime_counter\` (\`id\`, \`dtime\`, \`counter\`))
  ENGINE=InnoDB PARTITION BY RANGE COLUMNS (\`dtime\`) (
  PARTITION \`p202610\` VALUES LESS THAN ('2026-11-01'), PARTITION \`p202611\` VALUES LESS THAN ('2026-12-01'),
  PARTITION \`pmax\` VALUES LESS THAN (MAXVALUE))"
mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" <"$src/sql/steps.sql"
admin "CREATE TABLE kelp_steps.bench_m_hour LIKE kelp_steps.traffic_hour;
  INSERT INTO kelp_steps.consolidate_state VALUES ('bench_m', UNIX_TIMESTAMP(), 0)"
t0=$(now_s)
admin "INSERT INTO bench_m SELECT i.seq, TIMESTAMP('$day') + INTERVAL (r.seq * 86400 DIV $rounds) SECOND,
  (i.seq * 7919 + r.seq * 104729) % 2000003 FROM seq_0_to_$((rounds - 1)) r JOIN seq_1_to_$ids i"
fill_s=$(since "$t0")
t0=$(now_s)
admin "INSERT INTO kelp_steps.bench_m_hour (\`id\`, \`step\`, \`nrows\`, \`sum_counter\`, \`first_time\`,
  \`last_time\`, \`rated\`, \`rated_counter\`, \`rated_seconds\`, \`rate_sum\`, \`rate_max\`, \`rate_last\`)
  SELECT \`id\`, FLOOR(UNIX_TIMESTAMP(\`dtime\`) / 3600) * 3600 AS h, COUNT(*), SUM(\`counter\`),
  MIN(UNIX_TIMESTAMP(\`dtime\`)), MAX(UNIX_TIMESTAMP(\`dtime\`)), 0, 0, 0, 0, 0, NULL
  FROM bench_m GROUP BY \`id\`, h"
steps_s=$(since "$t0")
rows=$(admin "SELECT COUNT(*) FROM bench_m PARTITION (p202610)")
echo "drop_check_bench: $(date -u '+%F %H:%M UTC'), $(nproc) cores; $ids ids x $rounds rounds = $rows rows (stored in $fill_s s, hour steps in $steps_s s); load $(cut -d' ' -f1-3 /proc/loadavg)"

t0=$(now_s)
left=$(admin "SELECT COUNT(*) FROM (SELECT \`id\`, FLOOR(UNIX_TIMESTAMP(\`dtime\`)/3600)*3600 AS \`h\`,
    COUNT(*) AS \`n\`, SUM(\`counter\`) % 18446744073709551616 AS \`s\`
    FROM bench_m PARTITION (\`p202610\`) GROUP BY \`id\`, \`h\`) r
  LEFT JOIN kelp_steps.bench_m_hour st ON st.\`id\` = r.\`id\` AND st.\`step\` = r.\`h\`
  WHERE st.\`id\` IS NULL OR st.\`nrows\` <> r.\`n\` OR st.\`sum_counter\` <> r.\`s\`")
echo "  the grouped read (the check before)     $(since "$t0") s ($left hours not in the steps); load $(cut -d' ' -f1-3 /proc/loadavg)"
t0=$(now_s)
out=$(bash "$src/scripts/kelp-layout" drop-months bench_m 2026-11-01 -- --socket="$MYSQL_UNIX_PORT" --user="$(id -un)")
echo "  kelp-layout drop-months (totals, DROP)  $(since "$t0") s: $out; load $(cut -d' ' -f1-3 /proc/loadavg)"

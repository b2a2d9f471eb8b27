#!/usr/bin/env bash
# Plot benchmark: kelpplot beside rrdtool graph on the same rows, for a day, a
# week, 31 days and a year of 1 and 15 series, and where kelpplot's time goes.
# The data: 5 ids of a year of 5-minute rows (15 series are 3 table slots x 5
# ids), consolidated by kelpconsolidate, and the same rows in one RRD per id
# (ABSOLUTE, archives of 5 minutes for a year, hours and days, AVERAGE and MAX).
# Each figure is the median of RUNS runs, one process each, the programs taking
# turns run by run: kelpplot -s (the steps: the like-for-like peer of rrdtool's
# archives), rrdtool graph, kelpplot from raw rows, and an older kelpplot -s
# when BASELINE is given (its PNG compared byte for byte with this one's).
# With strace installed, the phases of kelpplot -s are timed from its system
# calls (median of RUNS traced runs; strace makes each run slower, so read them
# as shares): start-up (exec to opening the configuration), connect (to the
# server's answer to the login), server (from each statement sent to the first
# byte of its answer), transfer and rates (the rest of the statements' time:
# reading the answers, parsing them, computing rates), drawing (the last
# answer to opening the PNG), PNG encoding (to its last write) and exit.
#
# Usage: bench/plot_bench.sh [BUILD_DIR] [RUNS] [BASELINE]
#   BUILD_DIR holds bin/kelpplot and bin/kelpconsolidate (default: build); RUNS
#   per figure (default 5); BASELINE another kelpplot binary to time beside it.
# Starts its own private MariaDB on loopback (scripts/testdb) in a temp folder
# and stops it at the end. Needs rrdtool, and strace for the phases
# (scripts/install-deps --bench).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=${1:-$src/build}
runs=${2:-5}
baseline=${3:-}
kelpplot=$build/bin/kelpplot
kelpconsolidate=$build/bin/kelpconsolidate
for p in "$kelpplot" "$kelpconsolidate" ${baseline:+"$baseline"}; do
  [ -x "$p" ] || { echo "plot_bench: no $p (build first)" >&2; exit 2; }
done
command -v rrdtool >/dev/null || { echo "plot_bench: rrdtool missing (scripts/install-deps --bench)" >&2; exit 2; }

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_plot_bench.XXXXXX")
bench_services "$work"
client() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" -usnmp -psnmp kelp "$@"; }
conf_for() {  # user
  printf 'Interval\t300\nDB_Host\tlocalhost\nDB_Database\tkelp\nDB_User\t%s\nDB_Pass\t%s\n' "$1" "$1"
}
conf_for kelpweb >"$work/web.conf"
conf_for kelpconsolidate >"$work/consolidate.conf"

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now_s() { date +%s.%N; }
# Wall seconds of one run of a command (output discarded); appended to FILE.
time_once() {  # file command...
  local file=$1 t0 t1
  shift
  t0=$(now_s)
  "$@" >/dev/null 2>"$work/err.txt" ||
    { echo "plot_bench: failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
  t1=$(now_s)
  echo "$t1 - $t0" | bc -l >>"$file"
}

# --- The data: 5 ids, a year of 5-minute rows, and the same rows in rrdtool.
table=bench_plot
rows_per_year=105120
end=$(( $(date +%s) / 300 * 300 ))
first=$(( end - 300 * rows_per_year ))
client -e "DROP TABLE IF EXISTS \`$table\`; CREATE TABLE \`$table\` LIKE \`traffic\`"
for id in 1 2 3 4 5; do
  client -e "INSERT INTO \`$table\` SELECT $id, FROM_UNIXTIME($first + 300 * seq),
    30000000 + (seq * 7919 + $id * 104729) % 20000000 FROM seq_1_to_$rows_per_year"
done
"$kelpconsolidate" -c "$work/consolidate.conf" -t "$table" >/dev/null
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

# The phases of one traced kelpplot run, in seconds, from strace -ttt -f output
# on stdin: startup connect server transfer drawing png exit.
phases() {  # conf png
  awk -v conf="$1" -v png="$2" '
    { t = $2 + 0 }
    NR == 1 { t_exec = t }
    index($0, "openat(") && index($0, conf) && !t_conf { t_conf = t }
    /connect\(/ && /mysql/ { split($3, a, "[(,]"); fd = a[2] }
    fd != "" && $3 ~ ("^sendto\\(" fd ",") {
      sends++
      if (sends == 1) login = 1; else { pending = 1; sent = t }
    }
    fd != "" && $3 ~ ("^recvfrom\\(" fd ",") && $NF + 0 > 0 {
      if (login) { t_connected = t; login = 0 }
      if (pending) { server += t - sent; pending = 0 }
      t_last = t
    }
    index($0, "openat(") && index($0, png) { t_png = t; split($0, b, "= "); png_fd = b[2] + 0 }
    png_fd && $3 ~ ("^write\\(" png_fd ",") { t_written = t }
    /exit_group\(/ { t_exit = t }
    END {
      printf "%.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", t_conf - t_exec, t_connected - t_conf, server,
        t_last - t_connected - server, t_png - t_last, t_written - t_png, t_exit - t_written
    }'
}
traced=$(command -v strace || true)

echo "plot_bench: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores, $(date -u +%H:%M) UTC, median of $runs runs"
printf '\n%-6s %6s %-5s %7s %10s %10s %7s %10s %7s%s\n' span series src rows kelpplot_s rrdtool_s \
  ratio raw_s ratio "${baseline:+  baseline_s ratio}"
phase_rows=()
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
    steps=("$kelpplot" -s -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$begin" "$end")
    # One run each to warm the server's buffer pool and the page cache.
    "${steps[@]}"
    "$kelpplot" -c "$work/web.conf" -o "$work/raw.png" "${ka[@]}" "$begin" "$end"
    rrdtool graph "${ra[@]}" >/dev/null
    trace=$("$kelpplot" -v -s -c "$work/web.conf" -o "$work/g.png" "${ka[@]}" "$begin" "$end" 2>&1)
    source=$(sed -n 's/.*  Source: \([a-z]*\) .*/\1/p' <<<"$trace" | head -n 1)
    rows=$(sed -n 's/^  Retrieved \([0-9]*\) rows.*/\1/p' <<<"$trace" | awk '{s += $1} END {print s}')
    if [ -n "$baseline" ]; then
      "$baseline" -s -c "$work/web.conf" -o "$work/b.png" "${ka[@]}" "$begin" "$end"
      "${steps[@]}"
      cmp -s "$work/g.png" "$work/b.png" ||
        echo "plot_bench: $span of $series series: the PNG differs from the baseline's" >&2
    fi
    for f in k r w b; do : >"$work/$f.t"; done
    for _ in $(seq 1 "$runs"); do
      time_once "$work/k.t" "${steps[@]}"
      time_once "$work/r.t" rrdtool graph "${ra[@]}"
      time_once "$work/w.t" "$kelpplot" -c "$work/web.conf" -o "$work/raw.png" "${ka[@]}" "$begin" "$end"
      [ -z "$baseline" ] ||
        time_once "$work/b.t" "$baseline" -s -c "$work/web.conf" -o "$work/b.png" "${ka[@]}" "$begin" "$end"
    done
    k=$(median <"$work/k.t")
    r=$(median <"$work/r.t")
    w=$(median <"$work/w.t")
    extra=""
    if [ -n "$baseline" ]; then
      b=$(median <"$work/b.t")
      extra=$(printf '  %10.4f %5.2f' "$b" "$(echo "$b / $r" | bc -l)")
    fi
    printf '%-6s %6d %-5s %7d %10.4f %10.4f %7.2f %10.4f %7.2f%s\n' "$span" "$series" "$source" \
      "$rows" "$k" "$r" "$(echo "$k / $r" | bc -l)" "$w" "$(echo "$w / $r" | bc -l)" "$extra"
    if [ -n "$traced" ]; then
      : >"$work/p.t"
      for _ in $(seq 1 "$runs"); do
        strace --seccomp-bpf -f -ttt -e trace=execve,openat,connect,sendto,recvfrom,write,exit_group \
          -o "$work/strace.txt" "${steps[@]}" >/dev/null 2>&1
        phases "$work/web.conf" "$work/g.png" <"$work/strace.txt" >>"$work/p.t"
      done
      row=$(printf '%-6s %6d' "$span" "$series")
      for c in 1 2 3 4 5 6 7; do
        row="$row $(printf '%9.4f' "$(cut -d' ' -f"$c" "$work/p.t" | median)")"
      done
      phase_rows+=("$row")
    fi
  done
done

if [ -n "$traced" ]; then
  printf '\nkelpplot -s under strace, median seconds of each phase:\n'
  printf '%-6s %6s %9s %9s %9s %9s %9s %9s %9s\n' span series start-up connect server transfer \
    drawing png exit
  printf '%s\n' "${phase_rows[@]}"
fi
echo "plot_bench: load $(cut -d' ' -f1-3 /proc/loadavg) at the end"

#!/usr/bin/env bash
# CGI load benchmark: kelpplot as the CGI of a private lighttpd on loopback,
# REQUESTS graph requests at CONCURRENCY (ab). Every answer must be a complete
# PNG (status 200, the length of the checked first answer, no failure); prints
# requests per second, latency and the peak resident memory of one kelpplot run.
#
# Usage: bench/cgi_load.sh [BUILD_DIR] [REQUESTS] [CONCURRENCY]
#   defaults: build, 2000, 16. Starts its own MariaDB (bench/private-services)
#   and lighttpd (scripts/testweb) in a temp folder and stops them at the end.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
requests=${2:-2000}
concurrency=${3:-16}
kelpplot=$build/bin/kelpplot
[ -x "$kelpplot" ] || { echo "cgi_load: no $kelpplot (build it first)" >&2; exit 2; }
for tool in ab curl lighttpd; do
  command -v "$tool" >/dev/null || { echo "cgi_load: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp_cgi_load.XXXXXX")
stop_web() { bash "$src/scripts/testweb" stop "$work/web" >/dev/null 2>&1 || true; }
bench_on_stop=stop_web
# The CGI may run as nobody: it must reach the database socket below $work.
chmod 0755 "$work"
mkdir -p "$work/svc" && chmod 0755 "$work/svc"
bench_services "$work"
sql() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" kelp "$@"; }

# One day of 5-minute rows for three interfaces: 864 rows, 288 per series.
end=1700086400
begin=$((end - 86400))
sql -e 'CREATE TABLE `bench_traffic` (`id` INT NOT NULL, `dtime` DATETIME NOT NULL,
  `counter` BIGINT UNSIGNED NOT NULL, KEY (`id`, `dtime`, `counter`))'
{
  echo 'INSERT INTO `bench_traffic` VALUES'
  sep=
  for id in 1 2 3; do
    for ((t = begin + 300; t <= end; t += 300)); do
      printf '%s(%d, FROM_UNIXTIME(%d), %d)' "$sep" "$id" "$t" $(((t / 300 % 97 + id) * 100000))
      sep=,
    done
  done
  echo ';'
} | sql
chmod 0755 "$work/svc"

printf 'DB_Host localhost\nDB_User snmp\nDB_Pass snmp\nDB_Database kelp\n' >"$work/kelp.conf"
bash "$src/scripts/testweb" start "$work/web" "$kelpplot" "$work/kelp.conf" >/dev/null
# shellcheck disable=SC1091
. "$work/web/web.env"
query="t1=bench_traffic&iid=1&iid=2&iid=3&begin=$begin&end=$end&percentile=95&title=Load"
url="http://127.0.0.1:$KELP_WEB_PORT/cgi-bin/kelpplot?$query"

# 0 when FILE is a complete PNG: the signature, and the IEND chunk at its end.
complete_png() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] &&
    [ "$(tail -c 12 "$1" | od -An -tx1 | tr -d ' \n')" = "0000000049454e44ae426082" ]
}

curl -s -D "$work/first.headers" -o "$work/first.png" "$url"
grep -q '^HTTP/1.1 200' "$work/first.headers" || { cat "$work/first.headers" >&2; exit 1; }
grep -qi '^Content-Type: image/png' "$work/first.headers" || { cat "$work/first.headers" >&2; exit 1; }
complete_png "$work/first.png" || { echo "cgi_load: the first answer is not a complete PNG" >&2; exit 1; }
png_bytes=$(stat -c %s "$work/first.png")

ab -q -n "$requests" -c "$concurrency" "$url" >"$work/ab.txt" 2>&1 || { cat "$work/ab.txt" >&2; exit 1; }
field() { sed -n "s/^$1: *\([0-9.]*\).*/\1/p" "$work/ab.txt" | head -n 1; }
complete=$(field 'Complete requests')
failed=$(field 'Failed requests')
non2xx=$(field 'Non-2xx responses')
doc_len=$(field 'Document Length')
rps=$(field 'Requests per second')
mean_ms=$(field 'Time per request')
p99=$(sed -n 's/^ *99% *\([0-9]*\).*/\1/p' "$work/ab.txt")

# One run of the same request outside the server, for its peak resident memory.
peak_kb=$(env -i PATH="$PATH" SERVER_NAME=127.0.0.1 REQUEST_METHOD=GET QUERY_STRING="$query" \
  MYSQL_UNIX_PORT="$MYSQL_UNIX_PORT" TZ=UTC /usr/bin/time -f %M \
  bash -c 'cd "$1" && exec "$2" >/dev/null' _ "$work" "$kelpplot" 2>&1 | tail -n 1)

echo "cgi_load: $requests requests at concurrency $concurrency, one graph of 3 series x 288 rows"
echo "  complete requests:     $complete"
echo "  failed requests:       ${failed:-0}"
echo "  non-2xx answers:       ${non2xx:-0}"
echo "  PNG bytes per answer:  $doc_len (first answer checked complete: $png_bytes)"
echo "  requests per second:   $rps"
echo "  mean latency:          ${mean_ms} ms, 99th percentile ${p99} ms"
echo "  kelpplot peak RSS:     ${peak_kb} kB"
if [ "$complete" != "$requests" ] || [ "${failed:-0}" != 0 ] || [ "${non2xx:-0}" != 0 ] ||
  [ "$doc_len" != "$png_bytes" ]; then
  echo "cgi_load: FAILED: not every answer was the complete PNG" >&2
  exit 1
fi

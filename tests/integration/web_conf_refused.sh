#!/usr/bin/env bash
# The shipped lighttpd configuration over the private MariaDB: configuration
# files are refused wherever they lie (the CGI directory, where kelpplot finds
# its kelp.conf, and the served tree), the page is sent as HTML, the graph CGI
# answers with a PNG of the requested size and the inventory CGI with JSON, both
# through the web's read-only account kelpweb, which cannot write.
# Usage: web_conf_refused.sh SOURCE_DIR BIN_DIR SERVICES_DIR
set -euo pipefail

source_dir=$1
bin_dir=$2
services=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp-web-conf.XXXXXX")
chmod 0755 "$work"
failures=0
cleanup() {
  bash "$source_dir/scripts/testweb" stop "$work/web" || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck disable=SC1091
. "$services/env"
export MYSQL_UNIX_PORT MYSQL_TCP_PORT

# A served tree with a stray configuration file in it.
cp -r "$source_dir/web/htdocs" "$work/htdocs"
printf 'DB_Pass\tstray-secret\n' >"$work/htdocs/stray.conf"
cat >"$work/kelp.conf" <<CONF
Interval	300
DB_Host	127.0.0.1
DB_Database	kelp
DB_User	kelpweb
DB_Pass	kelpweb
CONF
KELP_HTDOCS=$work/htdocs bash "$source_dir/scripts/testweb" start "$work/web" "$bin_dir/kelpplot" "$work/kelp.conf"
# shellcheck disable=SC1091
. "$work/web/web.env"
base=http://127.0.0.1:$KELP_WEB_PORT

# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" = "$3" ]; then
    echo "ok   $1: $3"
  else
    echo "FAIL $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}
status_of() { curl -s --path-as-is -o "$work/body" -w '%{http_code}' --max-time 10 "$base$1"; }

# Every way to the configuration files is refused, and no byte of them is sent.
for path in /cgi-bin/kelp.conf /cgi-bin/./kelp.conf /cgi-bin//kelp.conf /cgi-bin/kelp%2econf \
    /cgi-bin/kelp.conf? /cgi-bin/kelp.conf?x=1 /cgi-bin/kelp.conf/ /cgi-bin/kelpplot/../kelp.conf \
    /stray.conf /Stray.CONF /stray.conf%00 /cgi-bin/ /cgi-bin/kelpplot.conf \
    /cgi-bin/kelpinventory.conf /cgi-bin/kelpinventory/../kelp.conf /cgi-bin/kelpinventoryx; do
  code=$(status_of "$path")
  case "$code" in
    403 | 404 | 400) check "refused $path" refused refused ;;
    *) check "refused $path" "403 or 404" "$code" ;;
  esac
  if grep -q 'DB_Pass\|Interval' "$work/body" 2>/dev/null; then
    check "no configuration in the answer to $path" "nothing" "the file"
  fi
done
# The request for the CGI's own kelp.conf is refused by the access rules (403),
# not merely missing.
check "kelp.conf status" 403 "$(status_of /cgi-bin/kelp.conf)"
check "stray.conf status" 403 "$(status_of /stray.conf)"

# The page is HTML, the CGI answers with a PNG of the size asked for.
check "page type" "200 text/html; charset=utf-8" \
  "$(curl -s -o /dev/null -w '%{http_code} %{content_type}' --max-time 10 "$base/")"
now=$(date +%s)
url="$base/cgi-bin/kelpplot?t1=traffic&iid=1&begin=$((now - 3600))&end=$now&xplot=300&yplot=100"
check "graph type" "200 image/png" \
  "$(curl -s -o "$work/graph.png" -w '%{http_code} %{content_type}' --max-time 20 "$url")"
# PNG: width and height are the big-endian words at bytes 16 and 20.
size=$(od -An -tu1 -j16 -N8 "$work/graph.png" |
  awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
check "graph size" 370x190 "$size"

# The inventory: JSON (its first bytes), and a malformed id is refused with a reason.
check "inventory type" "200 application/json; charset=utf-8" \
  "$(curl -s -o "$work/inventory.json" -w '%{http_code} %{content_type}' --max-time 20 \
    "$base/cgi-bin/kelpinventory")"
check "inventory body" '{"interfaces":[' "$(head -c 15 "$work/inventory.json")"
check "inventory bad id" 400 "$(status_of "/cgi-bin/kelpinventory?id=1%27%20OR%201=1")"
check "inventory bad id reason" '{"error":"The parameter id is not an interface id"}' \
  "$(cat "$work/body")"

# The web's account reads and cannot write.
export MYSQL_PWD=kelpweb
check "kelpweb reads" ok \
  "$(mariadb --no-defaults -h 127.0.0.1 -P "$MYSQL_TCP_PORT" -u kelpweb -N \
    -e 'SELECT COUNT(*) >= 0 FROM kelp.interface' >/dev/null 2>&1 && echo ok)"
check "kelpweb cannot insert" refused \
  "$(mariadb --no-defaults -h 127.0.0.1 -P "$MYSQL_TCP_PORT" -u kelpweb -N \
    -e 'INSERT INTO kelp.traffic VALUES (1, NOW(), 1)' >/dev/null 2>&1 && echo inserted || echo refused)"
unset MYSQL_PWD

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed; lighttpd's error log:"
  cat "$work/web/error.log" || true
  exit 1
fi
echo "all checks passed"

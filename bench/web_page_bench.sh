#!/usr/bin/env bash
# Web page benchmark: the overview table with 10,000 inventory rows and a day of
# 5-minute rows for each in ifInOctets and ifOutOctets, served by lighttpd with
# the two CGIs and read in headless Chromium: the overview figures' answer
# (kelpplot -O), the time until the table first shows its figures, and a sort
# (a click on a heading: sort and redraw, layout included).
#
# Usage: bench/web_page_bench.sh [BUILD_DIR] [INTERFACES]
#   BUILD_DIR holds bin/kelpplot and bin/kelpinventory (default: build);
#   INTERFACES (default 10000).
# Measures the raw rows, then again after kelpconsolidate wrote their hour steps.
# BENCH_BASELINE=PATH (another build's kelpplot) times its -O beside this one's,
# in turn, on the same rows.
# Starts its own private MariaDB and lighttpd on loopback in a temp folder and
# stops them at the end. Needs Debian's chromium (scripts/install-deps --browser).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
build=${1:-$src/build}
count=${2:-10000}
kelpplot=$build/bin/kelpplot
[ -x "$kelpplot" ] && [ -x "$build/bin/kelpinventory" ] ||
  { echo "web_page_bench: no $kelpplot or kelpinventory beside it (build them first)" >&2; exit 2; }
command -v chromium >/dev/null || { echo "web_page_bench: no chromium" >&2; exit 2; }

# shellcheck source=bench/private-services
. "$here/private-services"
work=$(mktemp -d /tmp/kelp_web_bench.XXXXXX)
chmod 0755 "$work"
bench_services "$work"
web_stop() { bash "$src/scripts/testweb" stop "$work/web" >/dev/null 2>&1 || true; bench_stop_services; }
trap web_stop EXIT

now=$(date +%s)
bench_sql "CREATE TABLE IF NOT EXISTS ifInOctets LIKE traffic"
bench_sql "CREATE TABLE IF NOT EXISTS ifOutOctets LIKE traffic"
t0=$(date +%s.%N)
bench_sql "INSERT INTO interface (id, speed, description, agent, if_index, if_name, if_alias, polled)
  SELECT seq, 1000000000, CONCAT('port', seq), CONCAT('10.0.', seq DIV 48, '.1:161'),
         seq MOD 48 + 1, CONCAT('ge-0/0/', seq MOD 48), CONCAT('link ', seq), 1
  FROM seq_1_to_$count"
for table in ifInOctets ifOutOctets; do
  bench_sql "INSERT INTO $table SELECT i.seq, FROM_UNIXTIME($now - 300 * r.seq),
    300 * ((i.seq * 7919 + r.seq * 104729) MOD 12500000)
    FROM seq_1_to_$count i JOIN seq_1_to_288 r"
done
printf 'loaded %d interfaces and %d rows in %.0f s\n' "$count" $((count * 288 * 2)) \
  "$(echo "$(date +%s.%N) - $t0" | bc)"

conf=$work/kelp.conf
printf 'Interval\t300\nDB_Host\t127.0.0.1\nDB_Database\tkelp\nDB_User\tkelpweb\nDB_Pass\tkelpweb\n' >"$conf"
chmod 0644 "$conf"
overview_of() {  # LABEL KELPPLOT
  local t0
  t0=$(date +%s.%N)
  "$2" -O -c "$conf" -f 8 -o "$work/overview.json" $((now - 86400)) "$now"
  printf '%s: overview figures (kelpplot -O, %d interfaces, a day): %.2f s, %d bytes (load %s)\n' \
    "$1" "$count" "$(echo "$(date +%s.%N) - $t0" | bc)" "$(stat -c %s "$work/overview.json")" \
    "$(cut -d' ' -f1 /proc/loadavg)"
}
overview() {  # LABEL
  local k
  for k in 1 2; do
    overview_of "$1" "$kelpplot"
    [ -z "${BENCH_BASELINE:-}" ] || overview_of "$1 (baseline)" "$BENCH_BASELINE"
  done
}

bash "$src/scripts/testweb" start "$work/web" "$kelpplot" "$conf" >/dev/null
# shellcheck disable=SC1091
. "$work/web/web.env"

page() {  # LABEL
python3 - "http://127.0.0.1:$KELP_WEB_PORT/" "$work/profile-$1" "$1" <<'PY'
# Chromium over its DevTools pipe (fd 3 commands, fd 4 answers, NUL-ended JSON).
import json, os, subprocess, sys, time
url, profile, label = sys.argv[1], sys.argv[2], sys.argv[3]
to_r, to_w = os.pipe()
from_r, from_w = os.pipe()
def child():
    os.dup2(to_r, 3)
    os.dup2(from_w, 4)
args = ["chromium", "--headless", "--remote-debugging-pipe", "--user-data-dir=" + profile,
        "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage", "--window-size=1400,900"]
if os.geteuid() == 0:
    args.append("--no-sandbox")
proc = subprocess.Popen(args + ["about:blank"], pass_fds=(3, 4), preexec_fn=child,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(to_r)
os.close(from_w)
buf, seq = b"", [0]
def call(method, params, session=None):
    global buf
    seq[0] += 1
    msg = {"id": seq[0], "method": method, "params": params}
    if session:
        msg["sessionId"] = session
    os.write(to_w, json.dumps(msg).encode() + b"\0")
    while True:
        while b"\0" not in buf:
            chunk = os.read(from_r, 1 << 20)
            if not chunk:
                raise SystemExit("chromium went away")
            buf += chunk
        line, buf = buf.split(b"\0", 1)
        answer = json.loads(line)
        if answer.get("id") == seq[0]:
            return answer.get("result", {})
def value(session, expression):
    r = call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
    return r.get("result", {}).get("value")
try:
    target = call("Target.createTarget", {"url": url})["targetId"]
    session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    deadline = time.time() + 120
    first = None
    while time.time() < deadline and first is None:
        first = value(session, "document.getElementById('ov-table').dataset.firstFiguresMs||null")
        time.sleep(0.05)
    if first is None:
        raise SystemExit("the table did not show its figures in 120 s")
    rows = value(session, "document.querySelectorAll('#ov-body tr.if-row').length")
    print("%s: table's first rows (the inventory) after %s ms" %
          (label, value(session, "document.getElementById('ov-table').dataset.firstRowsMs||null")))
    print("%s: table with figures after %s ms (from opening the page; %s rows drawn of %s)" %
          (label, first, rows, value(session, "inventory.interfaces.length")))
    for key in ("name", "util", "pct"):
        ms = value(session, "(function(){var t=performance.now();document.querySelector("
                   "'#ov-table th[data-key=%s]').click();document.body.offsetHeight;"
                   "return Math.round(performance.now()-t);})()" % key)
        print("%s: sort by %s: %s ms (sort, redraw and layout)" % (label, key, ms))
finally:
    proc.kill()
    proc.wait()
PY
}

# The raw rows, then the same after kelpconsolidate wrote their hour steps (the
# overview then reads each id's steps: a day is 25 of them instead of 288 rows).
overview raw
page raw
t0=$(date +%s.%N)
printf 'Interval\t300\nDB_Host\t127.0.0.1\nDB_Database\tkelp\nDB_User\tkelpconsolidate\nDB_Pass\tkelpconsolidate\n' \
  >"$work/consolidate.conf"
"$build/bin/kelpconsolidate" -q -c "$work/consolidate.conf" -t ifInOctets -t ifOutOctets -b 1000
printf 'kelpconsolidate of the day: %.0f s\n' "$(echo "$(date +%s.%N) - $t0" | bc)"
overview steps
page steps

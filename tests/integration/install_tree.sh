#!/usr/bin/env bash
# Test of the installed tree: cmake --install into a temporary DESTDIR, then
# the files a new installation starts with. The live target list holds no
# active line (kelppoll refuses it as empty), the example list keeps its
# example lines, kelpdiscover and kelpconsolidate have their own kelp.conf
# (mode 0600, their accounts), every file the units hand over (LoadCredential)
# is where the kelp.conf files and the manuals say, kelp-set-passwords knows
# the installed paths, and a second install keeps what the first one wrote.
#
# Usage: install_tree.sh BUILD_DIR PREFIX SYSCONFDIR SBINDIR LIBEXECDIR DATADIR MANDIR UNITDIR
#        (the absolute install directories the build was configured with)
set -euo pipefail

build=$1 prefix=$2 sysconf=$3 sbin=$4 libexec=$5 data=$6 mandir=$7 unitdir=$8
root=$(mktemp -d "${TMPDIR:-/tmp}/kelp-install.XXXXXX")
trap 'rm -rf "$root"' EXIT

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

DESTDIR=$root cmake --install "$build" >"$root.log" 2>&1 || { cat "$root.log" >&2; exit 1; }
rm -f "$root.log"
etc=$root$sysconf

# Lines that are neither blank nor comments (what kelppoll would poll).
active_lines() { grep -vE '^(#|[[:space:]]|$)' "$1" || true; }
mode_of() { stat -c %a "$1"; }
key_of() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }

check "etc/kelp/targets is installed" [ -f "$etc/kelp/targets" ]
check "etc/kelp/targets holds no active line" [ -z "$(active_lines "$etc/kelp/targets")" ]
check "the example list keeps its example lines" \
  [ -n "$(active_lines "$root$data/kelp/examples/targets")" ]

# kelppoll itself takes the installed list as one without targets (a list
# with targets would have it poll: the time limit ends that).
printf 'secret-of-the-test\n' >"$etc/kelp.pass"
chmod 0600 "$etc/kelp.pass"
set +e
err=$(timeout 10 "$root$sbin/kelppoll" -d -c "$etc/kelp.conf" -t "$etc/kelp/targets" 2>&1 >/dev/null)
rc=$?
set -e
check "kelppoll refuses the installed list as empty (status 255)" [ "$rc" -eq 255 ]
check "kelppoll says: Error updating target list." [ "$err" = "Error updating target list." ]
rm -f "$etc/kelp.pass"

# Each program's own kelp.conf, live (only when absent) and as an example.
for f in "$etc/kelp.conf:snmp:kelp.pass" "$etc/kelp/discover.conf:kelpdiscover:discover.pass" \
         "$etc/kelp/consolidate.conf:kelpconsolidate:consolidate.pass" \
         "$root$libexec/kelp/cgi-bin/kelp.conf:kelpweb:kelp.pass" \
         "$root$data/kelp/examples/discover.conf:kelpdiscover:discover.pass" \
         "$root$data/kelp/examples/consolidate.conf:kelpconsolidate:consolidate.pass"; do
  IFS=: read -r conf user pass <<<"$f"
  check "$conf is installed with mode 0600" [ "$(mode_of "$conf")" = 600 ]
  check "$conf names DB_User $user" [ "$(key_of "$conf" DB_User)" = "$user" ]
  check "$conf names DB_Pass_File $pass" [ "$(key_of "$conf" DB_Pass_File)" = "$pass" ]
done

# The units hand over each kelp.conf with the password file it names beside it.
unit_credentials() { sed -n 's/^LoadCredential=//p' "$root$unitdir/$1"; }
check "kelppoll.service hands over kelp.conf and kelp.pass" \
  [ "$(unit_credentials kelppoll.service)" = "kelp.conf:$sysconf/kelp.conf
kelp.pass:$sysconf/kelp.pass" ]
check "kelpconsolidate.service hands over consolidate.conf and consolidate.pass" \
  [ "$(unit_credentials kelpconsolidate.service)" = "kelp.conf:$sysconf/kelp/consolidate.conf
consolidate.pass:$sysconf/kelp/consolidate.pass" ]
check "kelppoll.service reads the installed target list" \
  grep -q -- "-c %d/kelp.conf -t $sysconf/kelp/targets\$" "$root$unitdir/kelppoll.service"
check "no unit is left with a placeholder" bash -c '! grep -l "@[A-Z_]*@" "$@"' _ "$root$unitdir"/kelp*

# The manuals name the same paths for the default prefix (and say how a
# prefix moves them).
if [ "$prefix" = /usr/local ]; then
  check "kelpconsolidate(8) names the unit's consolidate.conf" \
    grep -qF "$sysconf/kelp/consolidate.conf" "$root$mandir/man8/kelpconsolidate.8"
  check "kelpconsolidate(8) no longer names /etc/kelp/consolidate.conf as its file" \
    bash -c '! grep -q "^\.I /etc/kelp/consolidate.conf" "$1"' _ "$root$mandir/man8/kelpconsolidate.8"
  check "kelpdiscover(8) names the installed discover.conf" \
    grep -qF "$sysconf/kelp/discover.conf" "$root$mandir/man8/kelpdiscover.8"
  check "kelppoll(8) names kelp.pass" grep -qF "$sysconf/kelp.pass" "$root$mandir/man8/kelppoll.8"
fi

# kelp-set-passwords knows the installed schema and password files.
setpw=$root$sbin/kelp-set-passwords
check "kelp-set-passwords is installed as a program" [ -x "$setpw" ]
check "kelp-set-passwords names the installed schema" grep -qF "schema='$data/kelp/schema.sql'" "$setpw"
check "kelp-set-passwords names the installed SYSCONFDIR" grep -qF "sysconfdir='$sysconf'" "$setpw"
check "kelp-set-passwords names the installed LIBEXECDIR" grep -qF "libexecdir='$libexec'" "$setpw"
check "kelp-set-passwords keeps the statement's @@SESSION" grep -qF '@@SESSION.sql_mode' "$setpw"

# A second install keeps what an administrator edited.
printf '127.0.0.1 .1.3.6.1.2.1.1.3.0 0 public traffic 1\n' >>"$etc/kelp/targets"
echo "DB_User edited" >>"$etc/kelp/discover.conf"
DESTDIR=$root cmake --install "$build" >/dev/null 2>&1
check "a reinstall keeps the edited target list" [ -n "$(active_lines "$etc/kelp/targets")" ]
check "a reinstall keeps the edited discover.conf" grep -q "^DB_User edited" "$etc/kelp/discover.conf"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"

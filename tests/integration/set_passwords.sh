#!/usr/bin/env bash
# Test of scripts/set-passwords against a private MariaDB of its own (its
# accounts' passwords change, so not the one the other tests share): every
# account that sql/schema.sql creates logs in at every host with its new
# password and no longer with the old one; a missing password file changes
# nothing; quotes and backslashes in a password survive; no password is printed.
#
# Usage: set_passwords.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
script=$source_dir/scripts/set-passwords
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp-set-passwords.XXXXXX")
cleanup() {
  bash "$source_dir/scripts/testdb" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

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

bash "$source_dir/scripts/testdb" start "$work/db" >/dev/null
# shellcheck disable=SC1091
. "$work/db/env"
admin=(mariadb --no-defaults "--socket=$MYSQL_UNIX_PORT" "--user=$(id -un)")

# Logs in as $1 at host $2 (localhost: the socket, 127.0.0.1: TCP) with the
# password in file $3; the password goes through the environment, not argv.
login() {
  local account=$1 host=$2 file=$3 how=()
  if [ "$host" = localhost ]; then
    how=("--socket=$MYSQL_UNIX_PORT")
  else
    how=(--protocol=TCP --host=127.0.0.1 "--port=$MYSQL_TCP_PORT")
  fi
  MYSQL_PWD=$(cat "$file") mariadb --no-defaults "${how[@]}" "--user=$account" \
    --connect-timeout=5 -e 'SELECT 1' >/dev/null 2>&1
}

refused() { ! login "$@"; }

# The accounts of the schema: the script must not miss one of them.
mapfile -t users < <(grep -oE "CREATE USER IF NOT EXISTS '[^']+'@'[^']+'" "$source_dir/sql/schema.sql" |
                       sed -E "s/^CREATE USER IF NOT EXISTS '([^']+)'@'([^']+)'$/\\1 \\2/" | sort -u)
check "the schema creates four accounts at two hosts each" [ "${#users[@]}" -eq 8 ]

# The old passwords (each account's name; snmp's is the test default).
for entry in "${users[@]}"; do
  account=${entry% *}
  printf '%s\n' "$account" >"$work/old-$account"
  chmod 0600 "$work/old-$account"
done
for entry in "${users[@]}"; do
  check "before: '${entry% *}'@'${entry#* }' logs in with its old password" \
    login "${entry% *}" "${entry#* }" "$work/old-${entry% *}"
done

files=(snmp="$work/etc/kelp.pass" kelpdiscover="$work/etc/kelp/discover.pass"
       kelpconsolidate="$work/etc/kelp/consolidate.pass" kelpweb="$work/cgi-bin/kelp.pass")

# A password file missing (and no -g): refused, nothing changed.
set +e
out=$(bash "$script" "${files[@]}" -- "${admin[@]}" 2>&1)
rc=$?
set -e
check "a missing password file is refused with status 2" [ "$rc" -eq 2 ]
check "the refusal names the file" grep -q "no password file $work/etc/kelp/consolidate.pass" <<<"$out"
for entry in "${users[@]}"; do
  check "unchanged: '${entry% *}'@'${entry#* }'" login "${entry% *}" "${entry#* }" "$work/old-${entry% *}"
done

# A password with quotes, backslashes and a comment for kelpweb; the rest made by -g.
mkdir -p "$work/cgi-bin"
printf '%s\n' "it's a \\\"quoted\\\" pass; \\' OR 1=1 -- x" >"$work/cgi-bin/kelp.pass"
chmod 0644 "$work/cgi-bin/kelp.pass"
set +e
out=$(bash "$script" -g "${files[@]}" -- "${admin[@]}" 2>&1)
rc=$?
set -e
check "a password file open to others is refused with status 2" [ "$rc" -eq 2 ]
check "the refusal names its mode" grep -q "kelp.pass has mode 644; it must be 0600 or stricter" <<<"$out"
chmod 0600 "$work/cgi-bin/kelp.pass"

out=$(bash "$script" -g "${files[@]}" -- "${admin[@]}" 2>&1)
echo "$out"
for f in "$work/etc/kelp.pass" "$work/etc/kelp/discover.pass" "$work/etc/kelp/consolidate.pass"; do
  check "$f was made with mode 0600" [ "$(stat -c %a "$f")" = 600 ]
  check "$f holds 32 letters and digits" grep -qxE '[A-Za-z0-9]{32}' "$f"
done
check "every account and host is reported" [ "$(grep -c "^set-passwords: '.*'@'.*' from " <<<"$out")" -eq 8 ]
for f in "$work/etc/kelp.pass" "$work/etc/kelp/discover.pass" "$work/etc/kelp/consolidate.pass" \
         "$work/cgi-bin/kelp.pass"; do
  check "the password of $f is not printed" bash -c '! grep -qF -- "$(cat "$1")" <<<"$2"' _ "$f" "$out"
done
declare -A new_file=([snmp]=$work/etc/kelp.pass [kelpdiscover]=$work/etc/kelp/discover.pass
                     [kelpconsolidate]=$work/etc/kelp/consolidate.pass [kelpweb]=$work/cgi-bin/kelp.pass)
for entry in "${users[@]}"; do
  account=${entry% *}
  host=${entry#* }
  check "after: '$account'@'$host' logs in with its new password" login "$account" "$host" "${new_file[$account]}"
  check "after: '$account'@'$host' no longer logs in with its old one" \
    refused "$account" "$host" "$work/old-$account"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"

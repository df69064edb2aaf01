#!/usr/bin/env bash
# Checks a .deb that cpack -G DEB built (README: "A Debian package"): it installs with dpkg into a
# scratch root, the kestran and kestran-view it installed run, its systemd units pass
# systemd-analyze verify in that root without a single warning, and its logrotate snippet parses.
# Usage: scripts/package_test.sh PACKAGE.deb   (exit 0: passed, 1: failed)
set -euo pipefail
package=$(realpath "${1:?usage: scripts/package_test.sh PACKAGE.deb}")
cd "$(dirname "$0")/.."

scripts/deps.sh systemd logrotate

work=$(mktemp -d /tmp/kestran-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "package_test: FAILED: $*" >&2
    exit 1
}

echo "== the package's control fields and files =="
dpkg-deb --field "$package" Package Version Architecture Depends
dpkg-deb --contents "$package" | awk '{ print $6 }'

echo "== dpkg -i into a scratch root =="
# An empty dpkg database of its own; the root holds no libc, so the dependencies are not there to
# satisfy (the programs below run with the system's libraries).
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --install "$package" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg --install: $(cat "$work/dpkg.log")"
grep -v '^ \|dependency problems\|^$' "$work/dpkg.log" || true
dpkg --root="$root" --status kestran | grep -qx 'Status: install ok installed' ||
    fail "dpkg does not have kestran installed in the scratch root"
for program in kestran kestran-view; do
    [ -x "$root/usr/bin/$program" ] || fail "the package has no /usr/bin/$program"
    version=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
    echo "$version"
    [[ "$version" == *"$(dpkg-deb --field "$package" Version)"* ]] ||
        fail "$program --version does not give the package's version"
done
for file in usr/share/man/man1/kestran.1 usr/share/man/man1/kestran-view.1 \
    etc/default/kestran etc/logrotate.d/kestran; do
    [ -f "$root/$file" ] || fail "the package has no /$file"
done
conffiles=$(dpkg --root="$root" --status kestran | sed -n '/^Conffiles:/,/^[^ ]/p')
for file in /etc/default/kestran /etc/logrotate.d/kestran; do
    grep -q " $file " <<<"$conffiles" || fail "$file is not a conffile"
done

echo "== systemd-analyze verify, in the scratch root =="
units="$root/usr/lib/systemd/system"
for unit in kestran.service kestran.path; do
    [ -f "$units/$unit" ] || fail "the package has no $units/$unit"
done
grep -qx 'ExecStart=/usr/bin/kestran -q -C ${KESTRAN_BBS}' "$units/kestran.service" ||
    fail "kestran.service does not start the packaged /usr/bin/kestran"
grep -qx 'EnvironmentFile=-/etc/default/kestran' "$units/kestran.service" ||
    fail "kestran.service does not read the packaged /etc/default/kestran"
# The units they depend on (sysinit.target, basic.target, ...) come from systemd's own.
cp -rn /usr/lib/systemd/system/. "$units/"
verify=$(systemd-analyze verify --root="$root" /usr/lib/systemd/system/kestran.service \
    /usr/lib/systemd/system/kestran.path 2>&1) || fail "systemd-analyze verify: $verify"
# Unknown keys and bad values are only warnings to verify, and it still exits with 0.
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
echo "kestran.service, kestran.path: verified"

echo "== the logrotate snippet =="
state="$work/logrotate.state"
rotation=$(logrotate --debug --state "$state" "$root/etc/logrotate.d/kestran" 2>&1) ||
    fail "logrotate: $rotation"
if grep -qi 'error' <<<"$rotation"; then
    fail "logrotate: $rotation"
fi
echo "etc/logrotate.d/kestran: parsed"
echo "package_test: passed"

#!/usr/bin/env bash
# Builds the Debian package from build/ (preset "default", built already),
# lints it and the manual page, then installs it with apt as the README says,
# checks what it put in place (the program, `man quorvix`, the bash completion
# in a new login shell) and removes it again, checking that nothing is left.
# Run as root on a throwaway machine (CI): it installs and removes a package.
set -euo pipefail
cd "$(dirname "$0")/.."

mandoc -Tlint -Wwarning doc/quorvix.1
rm -f build/quorvix_*.deb
cpack --preset deb >/dev/null
deb=$(ls build/quorvix_*.deb)
# Errors and warnings fail; the informational tags left are explained in the
# README's packaging section.
lintian --fail-on error,warning "$deb"

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$')
DEBIAN_FRONTEND=noninteractive apt-get install -o DPkg::Lock::Timeout=600 -y -qq "./$deb" >/dev/null
quorvix --version
man -w quorvix
# bash-completion loads a command's completion when it is first asked for.
bash -lic '_completion_loader quorvix; complete -p quorvix' </dev/null 2>/dev/null | grep -q _quorvix
DEBIAN_FRONTEND=noninteractive apt-get remove -o DPkg::Lock::Timeout=600 -y -qq quorvix >/dev/null
left=""
for f in $files; do [ -e "$f" ] && left+=" $f"; done
if [ -n "$left" ]; then
  echo "package_check: left behind after removal:$left" >&2
  exit 1
fi
echo "package_check: $deb installs, works and removes cleanly"

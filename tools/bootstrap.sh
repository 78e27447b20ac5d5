#!/usr/bin/env bash
# Installs what quorvix needs to build and test on Debian 12, from Debian's
# own packages. Safe to run again; installs only what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libcli11-dev libfmt-dev libutf8proc-dev
  libgtest-dev libgmock-dev
  python3-pytest python3-pexpect
  strace time
  clang-19 libclang-rt-19-dev clang-tidy-19 cppcheck
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

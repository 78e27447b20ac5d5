#!/usr/bin/env bash
# Installs what quorvix needs to build and test on Debian 12, from Debian's
# own packages. Safe to run again; installs only what is missing.
#
#   tools/bootstrap.sh             the build, the program and its test suite
#   tools/bootstrap.sh --package   also what `cpack --preset deb` needs to make
#                                  the Debian package
#   tools/bootstrap.sh --all       also the package, the fuzzers, the analysers,
#                                  the Windows build with Wine and ccache (what CI
#                                  runs; adds a deb-src entry to the apt
#                                  sources for the sources of utf8proc,
#                                  mbedTLS, zlib, libpng and giflib)
set -euo pipefail

all=no
package=no
case "${1:-}" in
  "") ;;
  --package) package=yes ;;
  --all) all=yes; package=yes ;;
  *) echo "usage: tools/bootstrap.sh [--package | --all]" >&2; exit 2 ;;
esac

packages=(
  g++ cmake ninja-build pkg-config
  libcli11-dev libfmt-dev libutf8proc-dev libmbedtls-dev nlohmann-json3-dev
  libpng-dev zlib1g-dev libgif-dev
  libgtest-dev libgmock-dev
  python3-pytest python3-pexpect
  strace time
  # The completion and manual-page tests.
  zsh fish mandoc
)
if [ "$package" = yes ]; then
  # CPack finds the program's files with `file` and works out the package's
  # dependencies with dpkg-shlibdeps (in dpkg-dev).
  packages+=(file dpkg-dev)
fi
if [ "$all" = yes ]; then
  packages+=(
    # Fuzzers, analysers and the format check.
    clang-19 libclang-rt-19-dev clang-tidy-19 cppcheck clang-format-19
    # The Windows build (preset "windows"): the MinGW-w64 cross compiler, Wine
    # to run its tests, GoogleTest's sources (dpkg-dev, above, for `apt-get source`).
    g++-mingw-w64-x86-64-posix wine64 googletest
    # The Debian package check: lintian, and man and bash-completion to see the
    # installed package work.
    lintian man-db bash-completion
    # The terminal tests of `show` and `browse` (skipped without it).
    tmux
    # CI's compiler cache (CMake puts it in front of the compilers when found).
    ccache
    # bench/figures.sh: callgrind's instruction counts and `openssl speed`.
    valgrind openssl
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- Windows build: source packages -----------------------------------------
# The Windows build compiles utf8proc, mbedTLS, zlib, libpng and giflib from
# their Debian source packages (CMake fetches them with `apt-get source`),
# which needs a deb-src entry. One is made from the machine's own entry for
# bookworm when there is none.
deb_src_added=no
if [ "$all" = yes ] &&
   ! grep -Eqs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources &&
   ! grep -Eqs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
  uris=$(awk '/^URIs:/ {uris = substr($0, 7)} /^Suites:/ && / bookworm( |$)/ {print uris; exit}' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$uris" ] || uris=$(awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' \
    /etc/apt/sources.list 2>/dev/null || true)
  if [ -n "$uris" ]; then
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: %s\n' \
      "$uris" /usr/share/keyrings/debian-archive-keyring.gpg |
      $sudo tee /etc/apt/sources.list.d/quorvix-deb-src.sources >/dev/null
    deb_src_added=yes
  else
    echo "bootstrap: no bookworm entry in the apt sources to make a deb-src entry from" >&2
  fi
fi
# ---------------------------------------------------------------------------

[ ${#missing[@]} -eq 0 ] && [ "$deb_src_added" = no ] && exit 0

$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

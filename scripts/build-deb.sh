#!/usr/bin/env bash
# Builds the Debian package of trim: a Release build in build-deb/ without the tests, then
# cpack, which installs the tool and its manual page under /usr and reads the package's
# dependencies off the binary with dpkg-shlibdeps. Prints the package's path; install it
# with `sudo apt install ./build-deb/trim_<version>_<arch>.deb`.
# Installs the packages it needs first.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/install-packages.sh --build dpkg-dev

# Quiet when it works, the whole output when it fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRIM_BUILD_TESTS=OFF \
  -DTRIM_BUILD_BENCH=OFF -DTRIM_SANITIZE=OFF &&
  ninja -C build-deb -j"${TRIM_JOBS:-2}" &&
  (cd build-deb && cpack -G DEB); } >"$log" 2>&1; then
  cat "$log" >&2
  echo "build-deb: the build or the packaging failed" >&2
  exit 1
fi

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-deb/CMakeCache.txt)"
deb="build-deb/trim_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { cat "$log" >&2; echo "build-deb: cpack made no $deb" >&2; exit 1; }
echo "$root/$deb"
dpkg-deb --field "$deb" Package Version Architecture Depends

#!/usr/bin/env bash
# The Debian package of a release build: built by cpack, named trim_<version>_<arch>.deb,
# holding the tool and its manual page and no other file, depending on zlib and the C++
# runtime, and giving, unpacked into a scratch root, a trim that trims the samples as the
# built one does.
# Arguments: the build folder, the source folder, the project version and the built trim.
set -euo pipefail
build="$1" source="$2" version="$3" built_trim="$4"

fail() {
  echo "deb_package_test: $*" >&2
  exit 1
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
deb="$scratch/out/trim_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$scratch/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = trim ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version)"
depends="$(field Depends)"
# The package names alone, one a line.
names="$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")"
for library in libc6 libstdc++6 zlib1g libdeflate0; do
  grep -qxF "$library" <<<"$names" || fail "no dependency on $library: $depends"
done

files="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
expected="$(printf '%s\n' ./usr/bin/trim ./usr/share/man/man1/trim.1.gz)"
[ "$files" = "$expected" ] || fail "the package holds: $files"

root="$scratch/root"
dpkg -x "$deb" "$root"
"$(dirname "${BASH_SOURCE[0]}")/manual_page_test.sh" "$root/usr/share/man/man1/trim.1.gz" \
  >/dev/null

# A BMP sample and a PNG sample, trimmed by the installed trim and by the built one.
mkdir "$scratch/installed" "$scratch/built"
samples=(logo_8bit.bmp sunset_truecolour.png)
for sample in "${samples[@]}"; do
  cp "$source/examples/$sample" "$scratch/installed/"
  cp "$source/examples/$sample" "$scratch/built/"
done
output="$(cd "$scratch/installed" && "$root/usr/bin/trim" "${samples[@]}" 2>&1)" ||
  fail "the installed trim failed: $output"
[ -z "$output" ] || fail "the installed trim wrote: $output"
(cd "$scratch/built" && "$built_trim" "${samples[@]}")
for sample in "${samples[@]}"; do
  cmp -s "$source/examples/$sample" "$scratch/installed/$sample" &&
    fail "the installed trim left $sample as it was"
  cmp -s "$scratch/built/$sample" "$scratch/installed/$sample" ||
    fail "the installed trim and the built one trimmed $sample differently"
done
echo "$(basename "$deb"): installs and trims (Depends: $depends)"

#!/usr/bin/env bash
# Counts the instructions of one level-9 Sub-filter encode by our encoder and by libpng, for
# each generated PNG image class, under callgrind: a figure that, unlike a time, does not move
# with the machine's load. Ours compresses with libdeflate and libpng with zlib, so the ratio
# is of two whole encodes, compressors included; the bytes column gives what each wrote.
# Arguments: the megapixels (default 1) and, optionally, the classes to count.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/install-packages.sh --build libpng-dev \
  valgrind

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRIM_BUILD_TESTS=OFF \
  -DTRIM_BUILD_BENCH=ON >/dev/null
ninja -C build-bench -j"${TRIM_JOBS:-2}" encode-once

megapixels="${1:-1}"
shift || true
classes=("$@")
if [ ${#classes[@]} -eq 0 ]; then
  classes=(photo-rgb screen-rgba page-grey8 page-1bit art-pal8 photo-adam7 uniform-rgb)
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# The instructions callgrind collected inside the encode function alone.
count() {
  local class="$1" who="$2" function="$3"
  valgrind --tool=callgrind --callgrind-out-file="$out/$class.$who" \
    --toggle-collect="$function" build-bench/bench/encode-once "$class" "$megapixels" "$who" \
    >"$out/$class.$who.txt" 2>/dev/null
  sed -n 's/^summary: //p' "$out/$class.$who"
}

printf '%-12s %6s %16s %16s %12s %8s\n' image MP ours libpng bytes ours/libpng
for class in "${classes[@]}"; do
  ours=$(count "$class" ours '*EncodeOnceOurs*')
  theirs=$(count "$class" libpng '*EncodeOnceLibpng*')
  ours_bytes=$(sed -n 's/.*: \([0-9]*\) bytes$/\1/p' "$out/$class.ours.txt")
  their_bytes=$(sed -n 's/.*: \([0-9]*\) bytes$/\1/p' "$out/$class.libpng.txt")
  bytes="$ours_bytes"
  [ "$ours_bytes" = "$their_bytes" ] || bytes="$ours_bytes/$their_bytes"
  awk -v class="$class" -v mp="$megapixels" -v ours="$ours" -v theirs="$theirs" -v bytes="$bytes" \
    'BEGIN { printf "%-12s %6s %16s %16s %12s %8.4f\n", class, mp, ours, theirs, bytes, ours / theirs }'
done

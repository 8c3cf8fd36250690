#!/usr/bin/env bash
# The manual page renders without a single warning, through groff and through man itself.
# Argument: the page (trim.1 or its compressed copy).
set -euo pipefail
page="$1"

fail() {
  echo "manual_page_test: $*" >&2
  exit 1
}

source="$(mktemp)"
trap 'rm -f "$source" "$source.err"' EXIT
case "$page" in
  *.gz) zcat "$page" >"$source" ;;
  *) cat "$page" >"$source" ;;
esac

warnings="$(groff -ww -z -man "$source" 2>&1)" || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"

# man-db's sandbox is not wanted in a test's container.
rendered="$(MAN_DISABLE_SECCOMP=1 MANWIDTH=80 man --warnings -l "$page" 2>"$source.err")" ||
  fail "man failed: $(cat "$source.err")"
[ -s "$source.err" ] && fail "man warns: $(cat "$source.err")"
rm -f "$source.err"
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS; do
  grep -qx "$section" <<<"$rendered" || fail "no section $section in the rendered page"
done
echo "manual page renders: $page"

#!/usr/bin/env bash
# The README's bundled example: its examples pass and, built for Linux, it
# prints what the README promises.
set -euo pipefail
zarn=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$zarn" examples "$src/examples/hello.zr"
"$zarn" build --target linux -o "$tmp/hello" "$src/examples/hello.zr"
out=$("$tmp/hello")
expected=$'hello from zarn\nthe numbers below 10 add up to 45'
if [ "$out" != "$expected" ]; then
  printf 'hello printed:\n%s\n' "$out"
  exit 1
fi

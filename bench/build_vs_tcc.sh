#!/bin/sh
# The phase times of `zarn bench-build` (load+parse, collect, compile and
# the Windows image layout, fastest of <runs>) on the benchmark generator's
# default program (bench/gen_source.py), next to `tcc -c` on a C program of
# the same size and line density (bench/gen_c_twin.py), fastest of as many
# runs. Both sides compile to machine code without linking.
#
# Usage: bench/build_vs_tcc.sh [path/to/zarn] [runs, default 5] [MiB, default 10]
# Run by hand on an idle machine; it is no test.
set -eu
zarn=${1:-build/zarn}
runs=${2:-5}
mib=${3:-10}
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/gen_source.py" "$tmp/g.zr" "$mib" 1
python3 "$here/gen_c_twin.py" "$tmp/g.zr" "$tmp/g.c"
echo "zarn bench-build ($(wc -l < "$tmp/g.zr") lines, $(wc -c < "$tmp/g.zr") bytes):"
"$zarn" bench-build "$tmp/g.zr" "$runs" | sed 's/^/  /'
if ! command -v tcc >/dev/null 2>&1; then
  echo "tcc is not installed: no C comparison"
  exit 0
fi
best=""
run=0
while [ "$run" -lt "$runs" ]; do
  s=$(date +%s%N)
  tcc -c -o "$tmp/g.o" "$tmp/g.c"
  e=$(date +%s%N)
  t=$(( (e - s) / 1000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  run=$((run + 1))
done
echo "tcc -c ($(wc -l < "$tmp/g.c") lines, $(wc -c < "$tmp/g.c") bytes):"
echo "  best         $best"

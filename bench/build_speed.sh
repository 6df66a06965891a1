#!/bin/sh
# Compile speed of `zarn build --target linux` on a generated program of
# many integer functions, next to tcc -c and gcc -O0 -c on the same program
# written in C (bench/gen_int_program.py), timed in the same run. Prints
# source lines per second of each, best of three runs.
#
# Then the same for the benchmark generator's program (bench/gen_source.py
# --linux --ints, without floats until the float code generator exists),
# built with --tests=off, next to its C twin when bench/gen_c_twin.py is there.
#
# Usage: bench/build_speed.sh [path/to/zarn] [functions] [MiB]
# Run by hand on an idle machine; it is no test.
set -eu
zarn=${1:-build/zarn}
count=${2:-20000}
mib=${3:-10}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$(dirname "$0")/gen_int_program.py" "$tmp/p" "$count"
lines=$(wc -l < "$tmp/p.zr")
. "$(dirname "$0")/best_of_three.sh"
report() {
  echo "$1: $2 us, $(( lines * 1000000 / $2 )) lines/s"
}
report "zarn build --target linux" "$(best "$zarn" build --target linux -o "$tmp/p" "$tmp/p.zr")"
if command -v tcc >/dev/null 2>&1; then
  report "tcc -c" "$(best tcc -c -o "$tmp/p.o" "$tmp/p.c")"
fi
report "gcc -O0 -c" "$(best gcc -O0 -c -o "$tmp/p.o" "$tmp/p.c")"
echo "($lines lines of .zr, $(wc -l < "$tmp/p.c") of C)"

here=$(dirname "$0")
python3 "$here/gen_source.py" --linux --ints "$tmp/g.zr" "$mib" 1
lines=$(wc -l < "$tmp/g.zr")
report "zarn build --target linux (generated, $mib MiB)" \
  "$(best "$zarn" build --tests=off --target linux -o "$tmp/g" "$tmp/g.zr")"
if [ -f "$here/gen_c_twin.py" ]; then
  python3 "$here/gen_c_twin.py" "$tmp/g.zr" "$tmp/g.c"
  lines=$(wc -l < "$tmp/g.c")
  if command -v tcc >/dev/null 2>&1; then
    report "tcc -c (C twin)" "$(best tcc -c -o "$tmp/g.o" "$tmp/g.c")"
  fi
  report "gcc -O0 -c (C twin)" "$(best gcc -O0 -c -o "$tmp/g.o" "$tmp/g.c")"
fi

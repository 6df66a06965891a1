#!/bin/sh
# Build time of `zarn build --target wasm32` against `--target linux`
# (x86-64) on a generated program of many integer functions
# (bench/gen_int_program.py), -O0 both. The two builds alternate, so that a
# slower stretch of a shared machine hits both alike; each side reports its
# fastest run, and the ratio wasm32 / linux is the figure to watch (target:
# at most 1.0: not slower).
#
# Usage: bench/wasm_build_time.sh [path/to/zarn] [functions] [runs]
# Run by hand on an idle machine; it is no test.
set -eu
zarn=${1:-build/zarn}
count=${2:-4000}
runs=${3:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$(dirname "$0")/gen_int_program.py" "$tmp/p" "$count"
# Microseconds of one build.
took() {
  s=$(date +%s%N)
  "$zarn" build --tests=off --target "$1" -o "$tmp/out-$1" "$tmp/p.zr" >/dev/null 2>&1 || {
    echo "the build for $1 failed" >&2
    exit 1
  }
  e=$(date +%s%N)
  echo $(( (e - s) / 1000 ))
}
best_linux=""
best_wasm=""
i=0
while [ "$i" -lt "$runs" ]; do
  t=$(took linux)
  if [ -z "$best_linux" ] || [ "$t" -lt "$best_linux" ]; then best_linux=$t; fi
  t=$(took wasm32)
  if [ -z "$best_wasm" ] || [ "$t" -lt "$best_wasm" ]; then best_wasm=$t; fi
  i=$((i + 1))
done
echo "zarn build --target linux:         $best_linux us (fastest of $runs)"
echo "zarn build --target wasm32: $best_wasm us (fastest of $runs)"
echo "ratio wasm32 / linux: $(( best_wasm * 100 / best_linux / 100 )).$(printf '%02d' $(( best_wasm * 100 / best_linux % 100 )))"
echo "($(wc -l < "$tmp/p.zr") lines, $count functions)"

#!/bin/sh
# Build time of `zarn build --target wasm32` against `--target linux`
# (x86-64) on a generated program of many integer functions
# (bench/gen_int_program.py), -O0 both. The two builds alternate, so that a
# slower stretch of a shared machine hits both alike; each side reports its
# fastest and its median run, and the ratio wasm32 / linux is the figure to
# watch (target: at most 1.0: not slower).
#
# With perf (perf stat) the times are CPU time (task-clock) and the page
# faults of each build are given too; without it, wall time. On a shared
# virtual machine CPU time is the steadier figure: the wall time of one
# build also holds the waits of the others.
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
use_perf=0
if perf stat -x, -e task-clock,page-faults true >/dev/null 2>&1; then use_perf=1; fi
# One build: "<microseconds> <page faults>" (faults 0 without perf).
took() {
  if [ "$use_perf" = 1 ]; then
    perf stat -x, -o "$tmp/stat" -e task-clock,page-faults \
      "$zarn" build --tests=off --target "$1" -o "$tmp/out-$1" "$tmp/p.zr" >/dev/null 2>&1 || {
      echo "the build for $1 failed" >&2
      exit 1
    }
    awk -F, '$3 == "task-clock" { us = int($1 * 1000) } $3 == "page-faults" { f = $1 } END { print us, f }' "$tmp/stat"
    return
  fi
  s=$(date +%s%N)
  "$zarn" build --tests=off --target "$1" -o "$tmp/out-$1" "$tmp/p.zr" >/dev/null 2>&1 || {
    echo "the build for $1 failed" >&2
    exit 1
  }
  e=$(date +%s%N)
  echo "$(( (e - s) / 1000 )) 0"
}
i=0
while [ "$i" -lt "$runs" ]; do
  took linux >>"$tmp/linux"
  took wasm32 >>"$tmp/wasm32"
  i=$((i + 1))
done
# "<min> <median> <median faults>" of a column file.
summary() {
  t=$(sort -n "$1" | awk '{ t[NR] = $1 } END { print t[1], t[int((NR + 1) / 2)] }')
  f=$(sort -n -k2 "$1" | awk '{ f[NR] = $2 } END { print f[int((NR + 1) / 2)] }')
  echo "$t $f"
}
set -- $(summary "$tmp/linux") $(summary "$tmp/wasm32")
what=$([ "$use_perf" = 1 ] && echo "CPU time" || echo "wall time")
echo "$what over $runs runs each, min / median (us):"
echo "zarn build --target linux:  $1 / $2"
echo "zarn build --target wasm32: $4 / $5"
awk -v a="$4" -v b="$1" -v c="$5" -v d="$2" 'BEGIN { printf "ratio wasm32 / linux: %.2f (min), %.2f (median)\n", a / b, c / d }'
if [ "$use_perf" = 1 ]; then echo "page faults per build (median): linux $3, wasm32 $6"; fi
echo "($(wc -l < "$tmp/p.zr") lines, $count functions)"

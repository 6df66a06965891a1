#!/bin/sh
# Compile time of `zarn build --target linux` at -O1 next to -O0 on the
# benchmark generator's program (bench/gen_source.py --linux), built with
# --tests=off. The two levels run alternately, so load on the machine falls
# on both alike; prints min and median of each and the ratio of the minima.
#
# Usage: bench/o1_compile_time.sh [path/to/zarn] [MiB] [runs]
# Run by hand; it is no test.
set -eu
zarn=${1:-build/zarn}
mib=${2:-10}
runs=${3:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$(dirname "$0")/gen_source.py" --linux "$tmp/g.zr" "$mib" 1
lines=$(wc -l < "$tmp/g.zr")
time_us() {
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  e=$(date +%s%N)
  echo $(( (e - s) / 1000 ))
}
: > "$tmp/o0"
: > "$tmp/o1"
i=0
while [ "$i" -lt "$runs" ]; do
  time_us "$zarn" build -O0 --tests=off --target linux -o "$tmp/p0" "$tmp/g.zr" >> "$tmp/o0"
  time_us "$zarn" build -O1 --tests=off --target linux -o "$tmp/p1" "$tmp/g.zr" >> "$tmp/o1"
  i=$((i + 1))
done
stats() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%d %d\n", v[1], v[int((NR + 1) / 2)] }'
}
set -- $(stats "$tmp/o0")
o0_min=$1 o0_med=$2
set -- $(stats "$tmp/o1")
o1_min=$1 o1_med=$2
echo "program: $mib MiB, $lines lines, $runs runs each"
echo "-O0: min $o0_min us, median $o0_med us, $(( lines * 1000000 / o0_min )) lines/s"
echo "-O1: min $o1_min us, median $o1_med us, $(( lines * 1000000 / o1_min )) lines/s"
awk -v a="$o1_min" -v b="$o0_min" 'BEGIN { printf "-O1 / -O0 (min): %.2f\n", a / b }'

#!/bin/sh
# Compile time of `zarn build --target linux` at -O1 next to -O0 on the
# benchmark generator's program (bench/gen_source.py --linux), built with
# --tests=off. The two levels run alternately, so load on the machine falls
# on both alike; prints min and median of each, by wall time and by process
# CPU time (user + system, to the microsecond, from bench/proc_time.c), the
# ratios -O1 / -O0 of the minima and of the medians, and per level the
# median of the pages faulted and the largest peak resident size. On a
# loaded machine only the CPU figures say much.
#
# Usage: bench/o1_compile_time.sh [path/to/zarn] [MiB] [runs]
# Run by hand; it is no test.
set -eu
zarn=${1:-build/zarn}
mib=${2:-10}
runs=${3:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
${CC:-cc} -O2 -o "$tmp/proc_time" "$(dirname "$0")/proc_time.c"
python3 "$(dirname "$0")/gen_source.py" --linux "$tmp/g.zr" "$mib" 1
lines=$(wc -l < "$tmp/g.zr")
# Appends "<wall us> <cpu us> <peak KiB> <minor faults>" of one build to
# file $1.
measure() {
  out=$1
  shift
  "$tmp/proc_time" "$tmp/time.txt" "$@" 2>/dev/null || { echo "failed: $*" >&2; exit 1; }
  awk '{ printf "%d %d %d %d\n", $1 * 1000000 + 0.5, $2 * 1000000 + 0.5, $5, $6 }' "$tmp/time.txt" >> "$out"
}
: > "$tmp/o0"
: > "$tmp/o1"
i=0
while [ "$i" -lt "$runs" ]; do
  measure "$tmp/o0" "$zarn" build -O0 --tests=off --target linux -o "$tmp/p0" "$tmp/g.zr"
  measure "$tmp/o1" "$zarn" build -O1 --tests=off --target linux -o "$tmp/p1" "$tmp/g.zr"
  i=$((i + 1))
done
# min and median of column $2 of file $1
stats() {
  cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { printf "%d %d\n", v[1], v[int((NR + 1) / 2)] }'
}
echo "program: $mib MiB, $lines lines, $runs runs each"
for column in 1 2; do
  name=wall
  [ "$column" = 2 ] && name=cpu
  set -- $(stats "$tmp/o0" "$column")
  o0_min=$1 o0_med=$2
  set -- $(stats "$tmp/o1" "$column")
  o1_min=$1 o1_med=$2
  echo "$name -O0: min $o0_min us, median $o0_med us, $(( lines * 1000000 / (o0_min + 1) )) lines/s"
  echo "$name -O1: min $o1_min us, median $o1_med us, $(( lines * 1000000 / (o1_min + 1) )) lines/s"
  awk -v a="$o1_min" -v b="$o0_min" -v c="$o1_med" -v d="$o0_med" -v n="$name" \
    'BEGIN { printf "%s -O1 / -O0: %.2f (min), %.2f (median)\n", n, a / b, c / d }'
done
for level in 0 1; do
  set -- $(stats "$tmp/o$level" 4)
  faults=$2
  peak=$(cut -d' ' -f3 "$tmp/o$level" | sort -n | tail -1)
  echo "-O$level: pages faulted $faults (median), peak resident $peak KiB"
done

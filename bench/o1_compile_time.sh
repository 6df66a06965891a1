#!/bin/sh
# Compile time of `zarn build --target linux` at -O1 next to -O0 on the
# benchmark generator's program (bench/gen_source.py --linux), built with
# --tests=off. The two levels run alternately, so load on the machine falls
# on both alike; prints min and median of each, by wall time and by process
# CPU time (user + system, from /usr/bin/time), and the ratios -O1 / -O0 of
# the minima and of the medians. On a loaded machine only the CPU figures
# say much.
#
# Usage: bench/o1_compile_time.sh [path/to/zarn] [MiB] [runs]
# Run by hand; it is no test.
set -eu
zarn=${1:-build/zarn}
mib=${2:-10}
runs=${3:-5}
if [ ! -x /usr/bin/time ]; then
  echo "o1_compile_time.sh: /usr/bin/time is not installed (package time)" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$(dirname "$0")/gen_source.py" --linux "$tmp/g.zr" "$mib" 1
lines=$(wc -l < "$tmp/g.zr")
# Appends "<wall us> <cpu us>" of one build to file $1.
measure() {
  out=$1
  shift
  /usr/bin/time -o "$tmp/time.txt" -f "%e %U %S" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  tail -1 "$tmp/time.txt" | awk '{ printf "%d %d\n", $1 * 1000000, ($2 + $3) * 1000000 }' >> "$out"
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

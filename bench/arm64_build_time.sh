#!/bin/sh
# Build time of `zarn build --target linux-arm64` next to `--target linux`
# (both at the same level, -O0 unless given, --tests=off) on a generated program of many integer functions
# (bench/gen_int_program.py). The two targets run alternately, so load on
# the machine falls on both alike; prints min and median of each and the
# ratio of the minima (target: at most 1.5).
#
# Usage: bench/arm64_build_time.sh [path/to/zarn] [functions] [runs] [-O0|-O1]
# Run by hand; it is no test.
set -eu
zarn=${1:-build/zarn}
count=${2:-4000}
runs=${3:-7}
level=${4:--O0}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$(dirname "$0")/gen_int_program.py" "$tmp/g" "$count" 1
time_us() {
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  e=$(date +%s%N)
  echo $(( (e - s) / 1000 ))
}
: > "$tmp/x64"
: > "$tmp/a64"
i=0
while [ "$i" -lt "$runs" ]; do
  time_us "$zarn" build --tests=off "$level" --target linux -o "$tmp/px" "$tmp/g.zr" >> "$tmp/x64"
  time_us "$zarn" build --tests=off "$level" --target linux-arm64 -o "$tmp/pa" "$tmp/g.zr" >> "$tmp/a64"
  i=$((i + 1))
done
stats() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%d %d\n", v[1], v[int((NR + 1) / 2)] }'
}
set -- $(stats "$tmp/x64")
x_min=$1 x_med=$2
set -- $(stats "$tmp/a64")
a_min=$1 a_med=$2
echo "program: $count functions, $runs runs each, $level"
echo "linux:       min $x_min us, median $x_med us"
echo "linux-arm64: min $a_min us, median $a_med us"
awk -v a="$a_min" -v b="$x_min" 'BEGIN { printf "linux-arm64 / linux (min): %.2f\n", a / b }'

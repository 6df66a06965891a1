#!/bin/sh
# Build time of `zarn build --target linux-riscv64` against `--target linux`
# (x86-64) on a generated program of many integer functions
# (bench/gen_int_program.py), both at one level (-O0 unless given). The two builds alternate, so that a
# slower stretch of a shared machine hits both alike; each side reports its
# fastest run, and the ratio riscv64 / linux is the figure to watch (target:
# at most 1.5).
#
# Usage: bench/riscv64_build_time.sh [path/to/zarn] [functions] [runs] [-O0|-O1]
# Run by hand on an idle machine; it is no test.
set -eu
zarn=${1:-build/zarn}
count=${2:-4000}
runs=${3:-7}
level=${4:--O0}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$(dirname "$0")/gen_int_program.py" "$tmp/p" "$count"
# Microseconds of one build.
took() {
  s=$(date +%s%N)
  "$zarn" build --tests=off "$level" --target "$1" -o "$tmp/out-$1" "$tmp/p.zr" >/dev/null 2>&1 || {
    echo "the build for $1 failed" >&2
    exit 1
  }
  e=$(date +%s%N)
  echo $(( (e - s) / 1000 ))
}
best_linux=""
best_rv=""
i=0
while [ "$i" -lt "$runs" ]; do
  t=$(took linux)
  if [ -z "$best_linux" ] || [ "$t" -lt "$best_linux" ]; then best_linux=$t; fi
  t=$(took linux-riscv64)
  if [ -z "$best_rv" ] || [ "$t" -lt "$best_rv" ]; then best_rv=$t; fi
  i=$((i + 1))
done
echo "zarn build --target linux:         $best_linux us (fastest of $runs)"
echo "zarn build --target linux-riscv64: $best_rv us (fastest of $runs)"
echo "ratio riscv64 / linux: $(( best_rv * 100 / best_linux / 100 )).$(printf '%02d' $(( best_rv * 100 / best_linux % 100 )))"
echo "($(wc -l < "$tmp/p.zr") lines, $count functions, $level)"

#!/usr/bin/env bash
# Prints the ten slowest tests of the last ctest run in a build tree, and the
# number of tests and their summed time (seconds of wall time per test, as
# ctest recorded them; with -j the sum exceeds the run's wall time).
# Usage: bench/slowest_tests.sh <build dir> [count]
set -euo pipefail
dir=${1:?usage: slowest_tests.sh <build dir> [count]}
count=${2:-10}
data=$dir/Testing/Temporary/CTestCostData.txt
[ -f "$data" ] || { echo "no ctest timings in $dir"; exit 1; }
# CTestCostData.txt: "<name> <runs> <average seconds>" per test, then a
# "---" line and the names of tests that failed last.
awk -v n="$count" '
  /^---/ { exit }
  NF == 3 { t[$1] = $3; sum += $3; tests++ }
  END {
    printf "slowest %d of %d tests (summed time %.1f s):\n", n, tests, sum
    for (k in t) printf "%10.1f s  %s\n", t[k], k | "sort -rn | head -" n
  }' "$data"

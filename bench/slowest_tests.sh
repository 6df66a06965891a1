#!/usr/bin/env bash
# Prints the ten slowest tests of the last ctest run in a build tree, and the
# number of tests and their summed time (seconds of wall time per test, as
# ctest recorded them; with -j the sum exceeds the run's wall time).
# Usage: bench/slowest_tests.sh <build dir> [count]
set -euo pipefail
dir=${1:?usage: slowest_tests.sh <build dir> [count]}
count=${2:-10}
log=$dir/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "no ctest log in $dir"; exit 1; }
# LastTest.log holds, per test of the last run, a "<i>/<n> Test: <name>" line
# and later its "Test time = <seconds> sec" line. (CTestCostData.txt is no
# source for this: it averages over earlier runs, and a test with a COST
# property shows that cost there, not its time.)
awk -v n="$count" '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
  /^Test time = / && name != "" { t[name] = $4; sum += $4; tests++; name = "" }
  END {
    printf "slowest %d of %d tests (summed time %.1f s):\n", n, tests, sum
    for (k in t) printf "%10.2f s  %s\n", t[k], k | "sort -rn | head -" n
  }' "$log"

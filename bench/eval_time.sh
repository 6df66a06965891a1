#!/bin/sh
# Interpreter speed: `eval --time` on a tight integer loop and on a
# call-heavy recursion, each run a few times on one machine with the memo
# off (it would answer every repeated run, and every inner call of the
# recursion, in one step). The time line on standard error gives the step rate;
# the loop should pass 100 million steps/s.
#
# Usage: bench/eval_time.sh [path/to/zarn] [loop count] [recursion argument]
# Run by hand on an idle machine; it is no test.
set -eu
zarn=${1:-build/zarn}
loop_n=${2:-3000000}
calls_n=${3:-27}
src=$(dirname "$0")/eval/steps.zr
# Room for the runs: the default budgets stop a run at 10 million steps.
limits="--steps=1000000000 --job-steps=18446744073709551615"

echo "loop $loop_n (5 runs, memo off)"
"$zarn" eval "$src" loop "$loop_n" $limits --cache=0 --repeat=5 --time
echo "calls $calls_n (3 runs, memo off)"
"$zarn" eval "$src" calls "$calls_n" $limits --cache=0 --repeat=3 --time

# The same work compiled natively by gcc -O1, timed here too: the ratio of
# the two time lines is the interpreter's cost per native instruction run.
if command -v gcc >/dev/null 2>&1; then
  tmp=$(mktemp -d)
  gcc -O1 -o "$tmp/steps" "$(dirname "$0")/eval/steps.c"
  "$tmp/steps" "$loop_n" "$calls_n"
  rm -rf "$tmp"
fi

#!/bin/sh
# Tree stream speed next to the parser's: generates a .zr program
# (bench/gen_source.py, 10 MiB by default) and times, interleaved,
#   zarn bench-parse (cold)                      parse-cold
#   bench_tree_speed: walking the parse tree and writing its stream to a file
#   as `zarn tree` writes standard output (build+write), reading and validating
#   that file, read into memory beforehand as bench-parse reads the source
#   (read+validate), and printing it back in faithful mode (print-faithful)
# and prints per measurement the minimum and the median over the samples in
# MiB of source per second, and each tree phase's speed as a ratio of
# parse-cold's (the target: build+write and read+validate at 0.5 or more).
# The same in CPU time follows ("-cpu" rows), against a cold parse timed the
# same way inside bench_tree_speed: on a loaded machine wall-clock times
# swing by several times, CPU times much less. Last, build+write's user and
# system time, its minor page faults, and the CPU time of its two parts:
# the walk that plans the records (plan) and the writing of the records with
# the writes to the file (records).
#
# Each sample is one process that reports the best of $INNER runs.
#
# Usage: bench/tree_speed.sh [zarn, default build/zarn] [MiB, default 10]
# Environment: SAMPLES (default 5), INNER (default 3), SEED (default 1),
# WHOLE=1 (build+write keeps the whole stream in memory and writes it at
# once, for comparison), MODEL=1 (build+write builds the tree model and
# writes it with the model writer instead of writing from the parse tree).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
zarn=${1:-$here/build/zarn}
mib=${2:-10}
samples=${SAMPLES:-5}
inner=${INNER:-3}
seed=${SEED:-1}
whole=
if [ "${WHOLE:-0}" = 1 ]; then whole=--whole; fi
model=
if [ "${MODEL:-0}" = 1 ]; then model=--model; fi
case $zarn in /*) ;; *) zarn=$(pwd)/$zarn ;; esac
bench=$(dirname "$zarn")/bench_tree_speed
if [ ! -x "$bench" ]; then
  echo "tree_speed.sh: $bench is not built (cmake --build build --target bench_tree_speed)" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
src=$tmp/tree.zr
python3 "$here/bench/gen_source.py" "$src" "$mib" "$seed"
samples_file=$tmp/samples.txt
: >"$samples_file"
i=0
while [ $i -lt "$samples" ]; do
  "$zarn" bench-parse "$src" "$inner" | awk '$1 == "best" { print "parse-cold", $2 }' >>"$samples_file"
  "$bench" "$src" "$tmp/tree.zrtree" "$inner" $whole $model | awk '$1 != "bytes" { print $1, $2 }' >>"$samples_file"
  i=$((i + 1))
done
bytes=$(wc -c <"$src")
python3 - "$samples_file" "$bytes" <<'PY'
import sys
from collections import defaultdict
samples = defaultdict(list)
for line in open(sys.argv[1]):
    label, us = line.split()
    samples[label].append(int(us))
mib = int(sys.argv[2]) / (1 << 20)
phases = ["build+write", "read+validate", "print-faithful"]
def speed(us):
    return mib / (us / 1e6)
print("%-20s %12s %12s %14s %14s %10s %10s" % ("phase", "min us", "median us", "MiB/s (min)", "MiB/s (median)",
                                                "vs (min)", "vs (med)"))
for base, suffix in (("parse-cold", ""), ("parse-cold-cpu", "-cpu")):
    stat = {}
    for label in [base] + [p + suffix for p in phases]:
        xs = sorted(samples[label])
        stat[label] = (xs[0], xs[len(xs) // 2])
        lo, med = stat[label]
        ratios = ("", "") if label == base else ("%.2f" % (stat[base][0] / lo), "%.2f" % (stat[base][1] / med))
        print("%-20s %12d %12d %14.1f %14.1f %10s %10s" % (label, lo, med, speed(lo), speed(med), *ratios))
# Where build+write's time goes: user and system time (us), minor page
# faults (fresh pages), and the CPU time (us) of the plan and of the records,
# each the least of a sample's runs.
print("%-20s %12s %12s" % ("build+write", "min", "median"))
for label in ("build+write-user", "build+write-sys", "build+write-minflt", "build+write-plan-cpu",
              "build+write-records-cpu"):
    xs = sorted(samples[label])
    if xs:
        print("%-20s %12d %12d" % (label, xs[0], xs[len(xs) // 2]))
PY

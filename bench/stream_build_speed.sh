#!/bin/sh
# `zarn build --tree` (the build taken from a tree stream) next to `zarn
# build` from the source, on bench/gen_source.py's program (10 MiB by
# default) for Windows x86-64 with --tests=off, interleaved in the same run.
# Prints per form the minimum and median wall time over the samples and the
# ratio of the stream build to the source build (the target: 1.3 or less),
# and whether both wrote the same executable.
#
# Usage: bench/stream_build_speed.sh [zarn, default build/zarn] [MiB, default 10]
# Environment: SAMPLES (default 5), SEED (default 1). Run by hand; it is no test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
zarn=${1:-$here/build/zarn}
mib=${2:-10}
samples=${SAMPLES:-5}
seed=${SEED:-1}
case $zarn in /*) ;; *) zarn=$(pwd)/$zarn ;; esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
python3 "$here/bench/gen_source.py" main.zr "$mib" "$seed"
"$zarn" tree main.zr --tests=off >main.zrtree 2>/dev/null
echo "source $(wc -c <main.zr) bytes, stream $(wc -c <main.zrtree) bytes"
: >times.txt
i=0
while [ $i -lt "$samples" ]; do
  for form in source stream; do
    if [ $form = source ]; then set -- build main.zr; else set -- build --tree --stream main.zrtree; fi
    start=$(date +%s%N)
    "$zarn" "$@" --tests=off -o "$form.exe"
    end=$(date +%s%N)
    echo "$form $(((end - start) / 1000))" >>times.txt
  done
  i=$((i + 1))
done
if cmp -s source.exe stream.exe; then echo "the two executables are the same"; else echo "the executables differ"; fi
python3 - times.txt <<'PY'
import sys
from collections import defaultdict
t = defaultdict(list)
for line in open(sys.argv[1]):
    form, us = line.split()
    t[form].append(int(us))
stat = {}
print("%-8s %12s %12s" % ("form", "min us", "median us"))
for form in ("source", "stream"):
    xs = sorted(t[form])
    stat[form] = (xs[0], xs[len(xs) // 2])
    print("%-8s %12d %12d" % (form, xs[0], xs[len(xs) // 2]))
print("stream / source: %.2f (min), %.2f (median)" % (stat["stream"][0] / stat["source"][0],
                                                    stat["stream"][1] / stat["source"][1]))
PY

#!/bin/sh
# `zarn build --tree` (the build taken from a tree stream) next to `zarn
# build` from the source, on bench/gen_source.py's program (10 MiB by
# default) for Windows x86-64 with --tests=off, interleaved in the same run.
# Prints per form the minimum and median over the samples of the wall time
# and of the process CPU time (user + system, to the microsecond, from
# bench/proc_time.c), the ratios of the stream build to the source build
# (the target: 1.3 or less), the load average, and whether both wrote the
# same executable; then per
# form the median of the pages faulted (minor faults), the largest peak
# resident size and the system part of the CPU time (min, median): most of
# it is the kernel zeroing fresh pages, whose cost per page swings by
# several times from run to run on a virtual machine. On a loaded machine
# wall times swing by several times; CPU times much less.
#
# With a second zarn (OTHER, for example main's binary kept as a copy), its
# two forms run in the same rounds, interleaved with the first one's, and
# get their own lines.
#
# Usage: bench/stream_build_speed.sh [zarn, default build/zarn] [MiB, default 10]
# Environment: SAMPLES (default 5), SEED (default 1), OTHER (a second zarn).
# Run by hand; it is no test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
zarn=${1:-$here/build/zarn}
mib=${2:-10}
samples=${SAMPLES:-5}
seed=${SEED:-1}
other=${OTHER:-}
case $zarn in /*) ;; *) zarn=$(pwd)/$zarn ;; esac
case $other in /* | "") ;; *) other=$(pwd)/$other ;; esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
${CC:-cc} -O2 -o "$tmp/proc_time" "$here/bench/proc_time.c"
cd "$tmp"
python3 "$here/bench/gen_source.py" main.zr "$mib" "$seed"
"$zarn" tree main.zr --tests=off >main.zrtree 2>/dev/null
echo "source $(wc -c <main.zr) bytes, stream $(wc -c <main.zrtree) bytes"
: >times.txt
i=0
while [ $i -lt "$samples" ]; do
  for which in zarn other; do
    if [ $which = zarn ]; then z=$zarn; else z=$other; fi
    [ -n "$z" ] || continue
    for form in source stream; do
      if [ $form = source ]; then set -- build main.zr; else set -- build --tree --stream main.zrtree; fi
      ./proc_time cost.txt "$z" "$@" --tests=off -o "$which-$form.exe"
      echo "$which $form $(cat cost.txt)" >>times.txt
    done
  done
  i=$((i + 1))
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >>times.txt
done
if cmp -s zarn-source.exe zarn-stream.exe; then echo "the two executables are the same"; else echo "the executables differ"; fi
python3 - times.txt <<'PY'
import sys
from collections import defaultdict
wall, cpu, loads = defaultdict(list), defaultdict(list), []
faults, peak, system = defaultdict(list), defaultdict(int), defaultdict(list)
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "load":
        loads.append(float(f[1]))
        continue
    # wall cpu user system peak_kib minor_faults (bench/proc_time.c)
    wall[(f[0], f[1])].append(float(f[2]))
    cpu[(f[0], f[1])].append(float(f[3]))
    system[(f[0], f[1])].append(float(f[5]))
    faults[(f[0], f[1])].append(int(f[7]))
    peak[(f[0], f[1])] = max(peak[(f[0], f[1])], int(f[6]))
def min_median(xs):
    xs = sorted(xs)
    return xs[0], xs[len(xs) // 2]
print("%-6s %-7s %9s %9s %9s %9s" % ("zarn", "form", "wall min", "median", "cpu min", "median"))
for which in ("zarn", "other"):
    if (which, "source") not in wall:
        continue
    stat = {}
    for form in ("source", "stream"):
        stat[form] = min_median(wall[(which, form)]) + min_median(cpu[(which, form)])
        print("%-6s %-7s %8.3fs %8.3fs %8.3fs %8.3fs" % ((which, form) + stat[form]))
    r = [stat["stream"][k] / stat["source"][k] for k in range(4)]
    print("%-6s stream / source: wall %.2f (min), %.2f (median); cpu %.2f (min), %.2f (median)" % (which, *r))
for which in ("zarn", "other"):
    for form in ("source", "stream"):
        if (which, form) in faults:
            print("%-6s %-7s pages faulted %d (median), peak resident %.1f MB, system cpu %.3fs (min), %.3fs (median)" %
                  (which, form, min_median(faults[(which, form)])[1], peak[(which, form)] / 1024,
                   *min_median(system[(which, form)])))
print("load average %.1f to %.1f" % (min(loads), max(loads)))
PY

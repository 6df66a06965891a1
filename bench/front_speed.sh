#!/bin/sh
# Front-end speed next to C compilers, on inputs of the same size and line
# density: generates a .zr program (bench/gen_source.py) and its C twin
# (bench/gen_c_twin.py), then times
#   zarn bench-lex, bench-parse (cold), bench-parse-warm, bench-decls
#   (load and collect), `tcc -c` and `gcc -O0 -c` on the C twin
# and prints, per measurement, the minimum and the median over several
# samples, the speed in MiB/s and lines/s at both, and the ratio of our
# bytes per second to tcc's (tcc measured in the same run).
#
# Each zarn sample is one process that reports the best of $INNER runs
# (bench-parse's runs are all cold, bench-parse-warm's all warm); each C
# compiler sample is one whole compile, process start included.
#
# Usage: bench/front_speed.sh [zarn, default build/zarn] [MiB, default 10]
# Environment: SAMPLES (default 7), INNER (default 3), GCC_SAMPLES (default
# 1; 0 skips gcc), SEED (default 1), KEEP=dir keeps the generated files there.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
zarn=${1:-$here/build/zarn}
mib=${2:-10}
samples=${SAMPLES:-7}
inner=${INNER:-3}
gcc_samples=${GCC_SAMPLES:-1}
seed=${SEED:-1}
case $zarn in /*) ;; *) zarn=$(pwd)/$zarn ;; esac
# Every ratio is against tcc, so there is nothing to report without it.
if ! command -v tcc >/dev/null 2>&1; then
  echo "front_speed.sh: tcc is not installed (the ratios are against it)" >&2
  exit 2
fi
if [ -n "${KEEP:-}" ]; then
  tmp=$KEEP
  mkdir -p "$tmp"
else
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
fi
src=$tmp/front.zr
csrc=$tmp/front.c
python3 "$here/bench/gen_source.py" "$src" "$mib" "$seed"
python3 "$here/bench/gen_c_twin.py" "$src" "$csrc" "$seed"
# The C compilers must accept the twin, or their times mean nothing.
tcc -c "$csrc" -o "$tmp/t.o"

samples_file=$tmp/samples.txt
: >"$samples_file"
now_us() { date +%s%6N; }

# zarn sample: "<label> <microseconds>" from a report line ("best    N us").
zarn_sample() {
  label=$1
  shift
  "$zarn" "$@" "$src" "$inner" >"$tmp/out.txt"
  awk -v l="$label" '$1 == "best" { print l, $2 }' "$tmp/out.txt" >>"$samples_file"
}
decls_sample() {
  "$zarn" bench-decls "$src" "$inner" >"$tmp/out.txt"
  awk '$1 == "load" { print "load", $2 } $1 == "collect" { print "collect", $2 }
       $1 == "best" { print "load+collect", $2 }' "$tmp/out.txt" >>"$samples_file"
}
cc_sample() {
  label=$1
  shift
  t0=$(now_us)
  "$@" -c "$csrc" -o "$tmp/c.o" 2>/dev/null
  t1=$(now_us)
  echo "$label $((t1 - t0))" >>"$samples_file"
}

i=0
while [ $i -lt "$samples" ]; do
  # Interleaved, so that a busy spell on the machine hits every measurement.
  zarn_sample lex bench-lex
  zarn_sample parse-cold bench-parse
  zarn_sample parse-warm bench-parse-warm
  decls_sample
  cc_sample tcc tcc
  i=$((i + 1))
done
i=0
while [ $i -lt "$gcc_samples" ]; do
  cc_sample gcc-O0 gcc -O0 -w
  i=$((i + 1))
done

bytes=$(wc -c <"$src")
lines=$(wc -l <"$src")
cbytes=$(wc -c <"$csrc")
clines=$(wc -l <"$csrc")
echo "input: $bytes bytes, $lines lines (.zr); C twin $cbytes bytes, $clines lines; $samples samples, best of $inner runs each"
python3 - "$samples_file" "$bytes" "$lines" "$cbytes" "$clines" <<'EOF'
import statistics
import sys

path, zb, zl, cb, cl = sys.argv[1], *map(int, sys.argv[2:])
times = {}
order = []
for line in open(path):
    label, us = line.split()
    if label not in times:
        times[label] = []
        order.append(label)
    times[label].append(max(int(us), 1))
def speed(label, us):
    b, l = (cb, cl) if label in ("tcc", "gcc-O0") else (zb, zl)
    return b / us * 1e6 / 1048576, l / us * 1e6
tcc_min = min(times["tcc"])
tcc_med = statistics.median(times["tcc"])
tcc_bps_min = cb / tcc_min
tcc_bps_med = cb / tcc_med
print("%-13s %9s %9s %9s %9s %11s %11s %7s %7s" % ("", "min ms", "med ms", "MiB/s", "med MiB/s",
                                                    "lines/s", "med lines/s", "x tcc", "med x"))
for label in order:
    t = times[label]
    lo, med = min(t), statistics.median(t)
    mb, ls = speed(label, lo)
    mbm, lsm = speed(label, med)
    b = cb if label in ("tcc", "gcc-O0") else zb
    print("%-13s %9.1f %9.1f %9.1f %9.1f %11.0f %11.0f %7.2f %7.2f" % (
        label, lo / 1000, med / 1000, mb, mbm, ls, lsm, (b / lo) / tcc_bps_min, (b / med) / tcc_bps_med))
if "parse-cold" in times and "parse-warm" in times:
    print("cold/warm parse: %.2f (min) %.2f (median)" % (
        min(times["parse-cold"]) / min(times["parse-warm"]),
        statistics.median(times["parse-cold"]) / statistics.median(times["parse-warm"])))
EOF

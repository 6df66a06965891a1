#!/bin/sh
# A whole `zarn build --target linux -O0` next to `tcc -c` on a C program of
# the same size, line density and number of distinct identifiers
# (bench/gen_source.py --linux, bench/gen_c_twin.py), at several sizes.
#
# Each size runs <pairs> interleaved pairs (zarn, then tcc), each one whole
# process, process start included; for both it prints wall time, process CPU
# time (user + system, from /usr/bin/time) and peak resident memory, as the minimum
# and the median over the pairs, and the ratios zarn / tcc of CPU time. The
# zarn build takes --tests=off (tcc runs no examples) and writes the
# executable; a second line gives the build with its examples, as a user
# runs it. Peak memory is also given in bytes per source byte.
#
# Then the phase times of `zarn bench-build` (load+parse, collect, compile
# and layout, fastest of its runs) on the largest size.
#
# Usage: bench/build_vs_tcc.sh [zarn, default build/zarn] [pairs, default 7] [MiB sizes, default "1 3 10"]
# Run by hand on an idle machine; it is no test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
zarn=${1:-$here/build/zarn}
pairs=${2:-7}
sizes=${3:-1 3 10}
case $zarn in /*) ;; *) zarn=$(pwd)/$zarn ;; esac
if ! command -v tcc >/dev/null 2>&1; then
  echo "build_vs_tcc.sh: tcc is not installed (the ratios are against it)" >&2
  exit 2
fi
if [ ! -x /usr/bin/time ]; then
  echo "build_vs_tcc.sh: /usr/bin/time is not installed (package time)" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for mib in $sizes; do
  python3 "$here/bench/gen_source.py" --linux "$tmp/g$mib.zr" "$mib" 1
  python3 "$here/bench/gen_c_twin.py" "$tmp/g$mib.zr" "$tmp/g$mib.c" 1 2>/dev/null
done
python3 - "$zarn" "$tmp" "$pairs" $sizes <<'EOF'
import os
import statistics
import subprocess
import sys

zarn, tmp, pairs, sizes = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]


def run(argv):
    """(wall s, cpu s, peak KiB) of one process, measured by /usr/bin/time
    (a small process, so the peak is the command's own and not that of a
    forked Python); the command must succeed."""
    report = os.path.join(tmp, "time.txt")
    p = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%e %U %S %M"] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if p.returncode != 0:
        sys.exit("%s: status %d\n%s" % (" ".join(argv), p.returncode, p.stderr.decode(errors="replace")[:2000]))
    wall, user, system, peak = open(report).read().split()[-4:]
    return float(wall), float(user) + float(system), int(peak)


def identifiers(path):
    import re
    return len(set(re.findall(rb"[A-Za-z_][A-Za-z_0-9]*", open(path, "rb").read())))


print("%-28s %8s %8s %8s %8s %9s %9s %8s %8s" % ("", "wall min", "wall med", "cpu min", "cpu med",
                                                "peak MiB", "B/src B", "cpu x", "med x"))
for mib in sizes:
    src = os.path.join(tmp, "g%s.zr" % mib)
    csrc = os.path.join(tmp, "g%s.c" % mib)
    zb, cb = os.path.getsize(src), os.path.getsize(csrc)
    print("%s MiB: .zr %d bytes, %d identifiers; C twin %d bytes, %d identifiers" %
          (mib, zb, identifiers(src), cb, identifiers(csrc)))
    runs = {"zarn build -O0 --tests=off": [], "tcc -c": [], "zarn build -O0 (examples)": []}
    out = os.path.join(tmp, "out")
    for _ in range(pairs):
        runs["zarn build -O0 --tests=off"].append(
            run([zarn, "build", "--target", "linux", "--tests=off", "-o", out, src]))
        runs["tcc -c"].append(run(["tcc", "-c", "-o", out + ".o", csrc]))
    for _ in range(max(1, pairs // 3)):
        runs["zarn build -O0 (examples)"].append(run([zarn, "build", "--target", "linux", "-o", out, src]))
    tcc_cpu = [c for _, c, _ in runs["tcc -c"]]
    for label, rs in runs.items():
        wall = [w for w, _, _ in rs]
        cpu = [c for _, c, _ in rs]
        peak = max(k for _, _, k in rs)
        size = cb if label == "tcc -c" else zb
        print("  %-26s %8.3f %8.3f %8.3f %8.3f %9.1f %9.1f %8.2f %8.2f" % (
            label, min(wall), statistics.median(wall), min(cpu), statistics.median(cpu), peak / 1024,
            peak * 1024 / size, min(cpu) / min(tcc_cpu), statistics.median(cpu) / statistics.median(tcc_cpu)))
EOF
last=$(echo $sizes | awk '{print $NF}')
echo "zarn bench-build on the $last MiB program (microseconds):"
"$zarn" bench-build "$tmp/g$last.zr" "$pairs" | sed 's/^/  /'

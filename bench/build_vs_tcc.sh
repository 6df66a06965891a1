#!/bin/sh
# A whole `zarn build --target linux -O0` next to `tcc -c` on a C program of
# the same size, line density and number of distinct identifiers
# (bench/gen_source.py --linux, bench/gen_c_twin.py), at several sizes.
#
# Each size runs <rounds> interleaved rounds (zarn, then tcc; the order is
# reversed every other round), each one whole process, process start
# included. Every process is timed by bench/proc_time.c (compiled here with
# ${CC:-cc}): wall time, process CPU time (user + system from wait4, to the
# microsecond) and peak resident memory. For each command it prints the
# minimum and the median over the rounds, the median user and system parts,
# and the ratios zarn / tcc of CPU time: minimum over minimum, median over
# median, and the median of the ratios within each round. The zarn build
# takes --tests=off (tcc runs no examples) and writes the executable; a
# second line gives the build with its examples, as a user runs it. Peak
# memory is also given in bytes per source byte. The load average is
# printed before and after each size: on a shared machine, compare only
# figures of one run.
#
# A second zarn (say, a copy of an earlier build) may be given; it then runs
# in the same rounds, so a change is measured against the same tcc runs.
#
# Then the phase times of `zarn bench-build` (load+parse, collect, compile
# and layout, fastest of its runs) on the largest size.
#
# Usage: bench/build_vs_tcc.sh [zarn, default build/zarn] [rounds, default 7] [MiB sizes, default "1 3 10"] [second zarn]
# Run by hand, ideally on an idle machine; it is no test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
zarn=${1:-$here/build/zarn}
rounds=${2:-7}
sizes=${3:-1 3 10}
other=${4:-}
case $zarn in /*) ;; *) zarn=$(pwd)/$zarn ;; esac
case $other in /*|'') ;; *) other=$(pwd)/$other ;; esac
if ! command -v tcc >/dev/null 2>&1; then
  echo "build_vs_tcc.sh: tcc is not installed (the ratios are against it)" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
${CC:-cc} -O2 -o "$tmp/proc_time" "$here/bench/proc_time.c"
for mib in $sizes; do
  python3 "$here/bench/gen_source.py" --linux "$tmp/g$mib.zr" "$mib" 1
  python3 "$here/bench/gen_c_twin.py" "$tmp/g$mib.zr" "$tmp/g$mib.c" 1 2>/dev/null
done
python3 - "$tmp" "$rounds" "$zarn" "$other" $sizes <<'EOF'
import os
import re
import statistics
import subprocess
import sys

tmp, rounds, zarn, other, sizes = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
timer = os.path.join(tmp, "proc_time")
med = statistics.median


def run(argv):
    """(wall s, cpu s, user s, system s, peak KiB) of one process, measured
    by proc_time; the command must succeed."""
    report = os.path.join(tmp, "time.txt")
    p = subprocess.run([timer, report] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if p.returncode != 0:
        sys.exit("%s: status %d\n%s" % (" ".join(argv), p.returncode, p.stderr.decode(errors="replace")[:2000]))
    wall, cpu, user, system, peak = open(report).read().split()[:5]
    return float(wall), float(cpu), float(user), float(system), int(peak)


def identifiers(path):
    return len(set(re.findall(rb"[A-Za-z_][A-Za-z_0-9]*", open(path, "rb").read())))


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


zarns = [("zarn", zarn)] + ([("second zarn", other)] if other else [])
print("%-36s %8s %8s %8s %8s %7s %7s %8s %7s %6s %6s %6s" % (
    "", "wall min", "wall med", "cpu min", "cpu med", "usr med", "sys med",
    "peak MiB", "B/src B", "x min", "x med", "x rnd"))
for mib in sizes:
    src = os.path.join(tmp, "g%s.zr" % mib)
    csrc = os.path.join(tmp, "g%s.c" % mib)
    zb, cb = os.path.getsize(src), os.path.getsize(csrc)
    print("%s MiB: .zr %d bytes, %d identifiers; C twin %d bytes, %d identifiers; load %s" %
          (mib, zb, identifiers(src), cb, identifiers(csrc), load()))
    out = os.path.join(tmp, "out")
    timed = [("%s build -O0 --tests=off" % name,
              [path, "build", "--target", "linux", "--tests=off", "-o", out, src], zb)
             for name, path in zarns]
    timed.append(("tcc -c", ["tcc", "-c", "-o", out + ".o", csrc], cb))
    runs = {label: [] for label, _, _ in timed}
    size_of = {label: size for label, _, size in timed}
    for r in range(rounds):
        for label, argv, _ in (timed if r % 2 == 0 else timed[::-1]):
            runs[label].append(run(argv))
    for name, path in zarns:
        label = "%s build -O0 (examples)" % name
        size_of[label] = zb
        runs[label] = [run([path, "build", "--target", "linux", "-o", out, src])
                       for _ in range(max(1, rounds // 3))]
    tcc_cpu = [c for _, c, _, _, _ in runs["tcc -c"]]
    for label, rs in runs.items():
        wall = [w for w, _, _, _, _ in rs]
        cpu = [c for _, c, _, _, _ in rs]
        peak = max(k for _, _, _, _, k in rs)
        per_round = "%6s" % "-"
        if len(rs) == len(tcc_cpu):
            per_round = "%6.2f" % med([c / t for c, t in zip(cpu, tcc_cpu)])
        print("  %-34s %8.3f %8.3f %8.3f %8.3f %7.3f %7.3f %8.1f %7.1f %6.2f %6.2f %s" % (
            label, min(wall), med(wall), min(cpu), med(cpu), med([u for _, _, u, _, _ in rs]),
            med([s for _, _, _, s, _ in rs]), peak / 1024, peak * 1024 / size_of[label],
            min(cpu) / min(tcc_cpu), med(cpu) / med(tcc_cpu), per_round))
    print("  (%d rounds; load after: %s)" % (rounds, load()))
EOF
last=$(echo $sizes | awk '{print $NF}')
echo "zarn bench-build on the $last MiB program (microseconds):"
"$zarn" bench-build "$tmp/g$last.zr" "$rounds" | sed 's/^/  /'

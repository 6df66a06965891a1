#!/bin/sh
# Front-end speed next to C compilers, on inputs of the same size, line
# density and number of distinct identifiers: generates a .zr program
# (bench/gen_source.py --linux, as bench/build_vs_tcc.sh does) and its C twin
# (bench/gen_c_twin.py) at each size.
#
# The comparison with tcc is between whole processes measured the same way:
# `zarn decls <file>` (the command that runs the front end and no more: read,
# lex and parse the program and its standard modules, collect the
# declarations with their checks and the call graph, print the table, which
# the timer sends to /dev/null; process start and exit included) and
# `tcc -c` on the C twin (a whole compile, process start and exit included).
# (`bench-decls <file> 1` would add the release of every region into a cache
# that no later run uses.) Each process is timed by
# bench/proc_time.c (compiled here with ${CC:-cc}): process CPU time (user +
# system from wait4, to the microsecond) and wall time. Rounds are
# interleaved and the order is reversed every other round, so a busy spell
# on the machine hits every command. For each it prints the minimum and the
# median over the rounds, lines per second at both, and the ratio of our
# lines per second to tcc's by CPU time: minimum over minimum, median over
# median and the median of the ratios within each round. The start-up of
# each side (zarn on a one-function program, tcc on an empty C file) is
# printed beside it, measured in the same rounds.
#
# Then, for the largest size, the in-process figures of zarn bench-lex,
# bench-parse (cold), bench-parse-warm and bench-decls: best of $INNER runs
# in one process, wall clock, no process start; later runs there find their
# pages already mapped, so these are no match for a tcc process and are
# given as speeds only.
#
# A second zarn (say, a copy of an earlier build) may be given; it then runs
# in the same rounds, so a change is measured against the same tcc runs.
#
# Usage: bench/front_speed.sh [zarn, default build/zarn] [MiB sizes, default "1 3 10"] [second zarn]
# Environment: ROUNDS (default 9), INNER (default 3), GCC_SAMPLES (default
# 1; 0 skips gcc), SEED (default 1), KEEP=dir keeps the generated files there.
# Run by hand, ideally on an idle machine; it is no test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
zarn=${1:-$here/build/zarn}
sizes=${2:-1 3 10}
other=${3:-}
rounds=${ROUNDS:-9}
inner=${INNER:-3}
gcc_samples=${GCC_SAMPLES:-1}
seed=${SEED:-1}
case $zarn in /*) ;; *) zarn=$(pwd)/$zarn ;; esac
case $other in /*|'') ;; *) other=$(pwd)/$other ;; esac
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
${CC:-cc} -O2 -o "$tmp/proc_time" "$here/bench/proc_time.c"
for mib in $sizes; do
  python3 "$here/bench/gen_source.py" --linux "$tmp/f$mib.zr" "$mib" "$seed"
  python3 "$here/bench/gen_c_twin.py" "$tmp/f$mib.zr" "$tmp/f$mib.c" "$seed" 2>/dev/null
  # The C compilers must accept the twin, or their times mean nothing.
  tcc -c "$tmp/f$mib.c" -o "$tmp/t.o"
done
printf 'pub i32 main() {\n    ret 0;\n}\n' >"$tmp/start.zr"
: >"$tmp/start.c"
python3 - "$tmp" "$rounds" "$inner" "$gcc_samples" "$zarn" "$other" $sizes <<'EOF'
import os
import statistics
import subprocess
import sys

tmp, rounds, inner, gcc_samples, zarn, other = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
    int(sys.argv[4]), sys.argv[5], sys.argv[6]
sizes = sys.argv[7:]
timer = os.path.join(tmp, "proc_time")
med = statistics.median


def run(argv):
    """(wall s, cpu s) of one process, measured by proc_time; the command
    must succeed."""
    report = os.path.join(tmp, "time.txt")
    p = subprocess.run([timer, report] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if p.returncode != 0:
        sys.exit("%s: status %d\n%s" % (" ".join(argv), p.returncode, p.stderr.decode(errors="replace")[:2000]))
    wall, cpu = open(report).read().split()[:2]
    return float(wall), float(cpu)


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def lines(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


zarns = [("zarn", zarn)] + ([("second zarn", other)] if other else [])
print("%-30s %8s %8s %8s %8s %10s %10s %6s %6s %6s" % (
    "", "wall min", "wall med", "cpu min", "cpu med", "lines/s", "med l/s", "x min", "x med", "x rnd"))
for mib in sizes:
    src = os.path.join(tmp, "f%s.zr" % mib)
    csrc = os.path.join(tmp, "f%s.c" % mib)
    zl, cl = lines(src), lines(csrc)
    print("%s MiB: .zr %d bytes, %d lines; C twin %d bytes, %d lines; load %s" %
          (mib, os.path.getsize(src), zl, os.path.getsize(csrc), cl, load()))
    out = os.path.join(tmp, "c.o")
    timed = [("%s load+collect" % name, [path, "decls", src], zl) for name, path in zarns]
    timed.append(("tcc -c", ["tcc", "-c", "-o", out, csrc], cl))
    starts = [("%s start-up" % name, [path, "decls", os.path.join(tmp, "start.zr")])
              for name, path in zarns[:1]]
    starts.append(("tcc -c start-up", ["tcc", "-c", "-o", out, os.path.join(tmp, "start.c")]))
    runs = {label: [] for label, _, _ in timed}
    runs.update({label: [] for label, _ in starts})
    lines_of = {label: n for label, _, n in timed}
    every = [(label, argv) for label, argv, _ in timed] + starts
    for r in range(rounds):
        for label, argv in (every if r % 2 == 0 else every[::-1]):
            runs[label].append(run(argv))
    tcc_cpu = [c for _, c in runs["tcc -c"]]
    # Lines per second of tcc, by the minimum, the median and per round.
    tcc_min, tcc_med = cl / min(tcc_cpu), cl / med(tcc_cpu)
    for label, rs in runs.items():
        wall = [w for w, _ in rs]
        cpu = [c for _, c in rs]
        if label in lines_of:
            n = lines_of[label]
            ratios = [(n / c) / (cl / t) for c, t in zip(cpu, tcc_cpu)]
            print("  %-28s %8.4f %8.4f %8.4f %8.4f %10.0f %10.0f %6.2f %6.2f %6.2f" % (
                label, min(wall), med(wall), min(cpu), med(cpu), n / min(cpu), n / med(cpu),
                (n / min(cpu)) / tcc_min, (n / med(cpu)) / tcc_med, med(ratios)))
        else:
            print("  %-28s %8.4f %8.4f %8.4f %8.4f" % (label, min(wall), med(wall), min(cpu), med(cpu)))
    print("  (%d rounds; CPU = user + system of the process; x = our lines/s over tcc's; load after: %s)" %
          (rounds, load()))
    gcc = [run(["gcc", "-O0", "-w", "-c", "-o", out, csrc])[1] for _ in range(gcc_samples)]
    if gcc:
        print("  %-28s %8s %8s %8.4f %8.4f %10.0f" % ("gcc -O0 -c", "", "", min(gcc), med(gcc), cl / min(gcc)))

# In-process figures of the largest size: speeds only, see the header.
src = os.path.join(tmp, "f%s.zr" % sizes[-1])
zb, zl = os.path.getsize(src), lines(src)
print("zarn in process on the %s MiB program (best of %d runs in one process, %d samples, wall clock):" %
      (sizes[-1], inner, rounds))
best = {}
for r in range(rounds):
    for cmd, keys in (("bench-lex", ("best",)), ("bench-parse", ("best",)), ("bench-parse-warm", ("best",)),
                      ("bench-decls", ("load", "collect", "best"))):
        p = subprocess.run([zarn, cmd, src, str(inner)], stdout=subprocess.PIPE, check=True)
        for line in p.stdout.decode().splitlines():
            f = line.split()
            if f and f[0] in keys:
                label = "%s %s" % (cmd, f[0])
                best.setdefault(label, []).append(max(int(f[1]), 1))
for label, us in best.items():
    print("  %-28s %8.1f ms min %8.1f ms med %8.1f MiB/s %10.0f lines/s" % (
        label, min(us) / 1000, med(us) / 1000, zb / min(us) * 1e6 / 1048576, zl / min(us) * 1e6))
EOF

#!/usr/bin/env python3
"""bench/proc_time.c, the timer of bench/build_vs_tcc.sh: compiled with cc,
it must report a child's own CPU time to the microsecond and its own peak
memory, pass its exit status on, and keep its standard output out of the
way while its standard error stays.

Cases: a child that burns 0.3 s of CPU (reported CPU at least that,
never above the wall time, user plus system, and not whole
hundredths in all of three runs; its standard output not passed on), a child that writes 64 MiB (peak at least that) next to one
that writes nothing (peak far below it: a Python parent's pages must not be
counted), exit statuses 0, 3 and a signal, and the report of a command that
cannot be run.

Usage: bench_proc_time_test.py <source dir>
"""
import os
import subprocess
import sys
import tempfile

BURN = r"""
import os, time
t0 = time.process_time()
x = 0
while time.process_time() - t0 < 0.3:
    x += 1
print("%.6f" % (time.process_time() - t0))
"""
TOUCH = "b = bytearray(64 << 20)\nfor i in range(0, len(b), 4096): b[i] = 1\n"


def main():
    source = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="zarn-proc-time-") as tmp:
        timer = os.path.join(tmp, "proc_time")
        c = subprocess.run([os.environ.get("CC", "cc"), "-O2", "-Wall", "-Wextra", "-Werror", "-o", timer,
                            os.path.join(source, "bench", "proc_time.c")], capture_output=True, text=True)
        if c.returncode != 0:
            print("cc failed:\n" + c.stderr)
            return 1
        report = os.path.join(tmp, "report.txt")

        def timed(argv):
            r = subprocess.run([timer, report] + argv, capture_output=True, text=True, timeout=60)
            fields = open(report).read().split() if os.path.exists(report) else []
            if os.path.exists(report):
                os.remove(report)
            return r, fields

        # CPU time of a busy child, and the digits past the hundredths.
        fine = False
        for _ in range(3):
            r, f = timed([sys.executable, "-c", BURN])
            if r.returncode != 0 or len(f) != 6:
                failures.append(f"burn: status {r.returncode}, report {f}")
                break
            wall, cpu, user, system, peak = float(f[0]), float(f[1]), float(f[2]), float(f[3]), int(f[4])
            if r.stdout:
                failures.append(f"burn: the child's standard output reached the caller: {r.stdout!r}")
            if abs(cpu - (user + system)) > 2e-6:
                failures.append(f"burn: cpu {cpu} is not user {user} + system {system}")
            if cpu < 0.25:
                failures.append(f"burn: cpu {cpu} for a child that ran 0.3 s of CPU")
            if cpu > wall + 0.02:
                failures.append(f"burn: cpu {cpu} above wall {wall}")
            fine = fine or round(cpu, 2) != cpu
        if not fine:
            failures.append("burn: three CPU readings all whole hundredths: the timer is coarse")

        # Peak memory: the child's own pages only.
        r, f = timed([sys.executable, "-c", TOUCH])
        big = int(f[4]) if len(f) == 6 else 0
        # Writing 64 MiB maps at least 32 pages in, even 2 MiB ones.
        big_faults = int(f[5]) if len(f) == 6 else 0
        r, f = timed(["true"])
        small = int(f[4]) if len(f) == 6 else 1 << 30
        if big < 64 * 1024:
            failures.append(f"touch: peak {big} KiB for a child that wrote 64 MiB")
        if big_faults < 32:
            failures.append(f"touch: {big_faults} page faults for a child that wrote 64 MiB")
        if small > 16 * 1024:
            failures.append(f"true: peak {small} KiB; a parent's pages were counted")

        # Exit statuses pass through; standard error stays.
        for argv, want in [(["sh", "-c", "exit 0"], 0), (["sh", "-c", "echo oops >&2; exit 3"], 3),
                           (["sh", "-c", "kill -TERM $$"], 128 + 15)]:
            r, f = timed(argv)
            if r.returncode != want or len(f) != 6:
                failures.append(f"{argv}: status {r.returncode} (want {want}), report {f}")
            if want == 3 and r.stderr.strip() != "oops":
                failures.append(f"{argv}: standard error {r.stderr!r}")
        r, f = timed([os.path.join(tmp, "no-such-program")])
        if r.returncode != 127 or "no-such-program" not in r.stderr:
            failures.append(f"missing program: status {r.returncode}, {r.stderr!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Builds programs written by the benchmark generator.

bench/gen_source.py writes programs that are meant to be well typed from
top to bottom: every body must check and compile. This builds a few seeds
of its integer-only Linux form (no float values, no imports) for Linux
x86-64 and requires a clean build: status 0, nothing printed but the
examples' summary line, and an executable that llvm-readelf accepts. The
-O0 build runs the examples the functions carry, all of which must pass
(every `assume` the generator writes needs an example that breaks it); the
other builds take --tests=off. Each seed is built at -O0 and at -O1,
there with the allocation self-check on, once with all ten general
registers and once with one (so that nearly every value is spilled): every
register assignment of the program must pass its check. A generated program
is not meant to run to a clean end (an index may fall outside its array, a
recursion may overflow the stack), so it is run only to compare: when the
-O0 build ends normally or by one of the program's own traps (ud2 or int3,
which a failed bounds check or an exceeded bound executes), every -O1 build
must print the same and end the same way. A program that meets a fault of
the machine instead (a stray address, the stack) is compared no further,
since where that strikes depends on the frame layout.

Usage: generated_test.py <zarn> <gen_source.py> <seed>...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SIZE_MIB = "0.25"
RUN_LIMIT = 60
# Ends of a run that the program itself decides: normal exit, ud2 (SIGILL)
# and int3 (SIGTRAP).
COMPARABLE_ENDS = {0, -4, -5}
VARIANTS = [["--tests=all"], ["--tests=off", "-O1", "--verify-alloc"],
            ["--tests=off", "-O1", "--verify-alloc", "--regs=1"]]
EXAMPLES_LINE = re.compile(r"zarn: examples: [0-9]+ run, 0 skipped, 0 failed\n")


def main():
    zarn, gen = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for seed in sys.argv[3:]:
            src = os.path.join(tmp, "g%s.zr" % seed)
            subprocess.run([sys.executable, gen, "--linux", "--ints", src, SIZE_MIB, seed], check=True)
            reference = None
            for options in VARIANTS:
                exe = os.path.join(tmp, "g%s%s" % (seed, "".join(o for o in options if not o.startswith("--tests"))))
                failure = build(zarn, src, exe, options)
                if failure is None:
                    failure, reference = compare_run(exe, reference)
                if failure:
                    failures += 1
                    print("seed %s %s: %s" % (seed, " ".join(options), failure))
    return 1 if failures else 0


def compare_run(exe, reference):
    """Runs exe; the first run becomes the reference (kept only when it ends
    in a way worth comparing), later ones must match it. Returns (failure or
    None, reference)."""
    try:
        r = subprocess.run([exe], capture_output=True, timeout=RUN_LIMIT)
        result = (r.returncode, r.stdout)
    except subprocess.TimeoutExpired:
        result = ("timeout", b"")
    if reference is None:
        return None, result if result[0] in COMPARABLE_ENDS else False
    if reference is False or result == reference:
        return None, reference
    return ("status %s and %d bytes of output, wanted status %s and %d bytes (first difference at byte %d)" %
            (result[0], len(result[1]), reference[0], len(reference[1]), first_difference(result[1], reference[1])),
            reference)


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def build(zarn, src, exe, options):
    """None when the build is clean, else what went wrong."""
    r = subprocess.run([zarn, "build", "--target", "linux"] + options + ["-o", exe, src],
                       capture_output=True, text=True, timeout=300)
    said = r.stdout + r.stderr
    if "--tests=all" in options and EXAMPLES_LINE.fullmatch(said):
        said = ""
    if r.returncode != 0 or said:
        return "status %d\n%s" % (r.returncode, (r.stdout + r.stderr)[:4000])
    if not os.access(exe, os.X_OK):
        return "no executable written"
    if shutil.which("llvm-readelf"):
        e = subprocess.run(["llvm-readelf", "-h", "-l", exe], capture_output=True, text=True)
        if e.returncode != 0 or "warning" in e.stderr.lower():
            return "llvm-readelf: %s" % e.stderr[:2000]
    return None


if __name__ == "__main__":
    sys.exit(main())

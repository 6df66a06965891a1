#!/usr/bin/env python3
"""The AArch64 -O1 NEON code of one tests/a64_neon/*.zr program.

The program is built for linux-arm64 at -O1 (with --no-ctfe: its NaNs must
meet the generated code, not compile-time evaluation), at -O1 with one
register, with the allocation check, with --simd=scalar (the element by
element form) and at -O0, run under qemu-aarch64 each time, and must print
what `zarn eval <program> check` computes with the program's
`// eval-options:`. The -O1 code, disassembled by llvm-objdump, must read
vectors through Q registers at sp and hold every `// neon: <instruction>`
line of the program. A line `// o0: no (<why>)` leaves the -O0 build out.

Usage: a64_neon_test.py <zarn> <program.zr>
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus_test import CROSS, check_cross_runs, expected_word  # noqa: E402
from listing_a64_objdump_test import code_segment, objdump_words  # noqa: E402

TIME_LIMIT = 120
TARGET = "linux-arm64"
VARIANTS = [["-O1"], ["-O1", "--regs=1"], ["-O1", "--verify-alloc"], ["-O1", "--simd=scalar"], ["-O0"]]


def squeeze(text):
    return " ".join(text.replace("\t", " ").split())


def neon_faults(exe, wanted, tmp):
    """The wanted instructions the code lacks, and a note when it reads no
    vector through a Q register at sp."""
    vaddr, segment = code_segment(exe)
    if segment is None:
        return ["no code segment"]
    listing = {squeeze(t) for t in objdump_words(vaddr, segment, tmp).values()}
    faults = [w for w in wanted if w not in listing]
    if not any(t.startswith("ldr q0, [sp") for t in listing):
        faults.append("no ldr q0, [sp, ...]")
    return faults


def main():
    zarn, program = sys.argv[1], sys.argv[2]
    with open(program) as f:
        text = f.read()
    m = re.search(r"^// eval-options: (.+)$", text, re.M)
    eval_options = m.group(1).split() if m else []
    wanted = [squeeze(w) for w in re.findall(r"^// neon: (.+)$", text, re.M)]
    want = expected_word(zarn, program, text, eval_options)
    if want is None:
        return 1
    cross = CROSS[TARGET]
    variants = [v for v in VARIANTS if v != ["-O0"] or not re.search(r"^// o0: no\b", text, re.M)]
    with tempfile.TemporaryDirectory(prefix="zarn-a64-neon-") as tmp:
        built = []
        for options in variants:
            exe = os.path.join(tmp, "-".join(["p"] + [o.strip("-=") for o in options]))
            r = subprocess.run([zarn, "build", "--target", TARGET, "--no-ctfe"] + options + ["-o", exe, program],
                               capture_output=True, text=True, timeout=TIME_LIMIT)
            name = " ".join(options)
            if r.returncode != 0:
                print(f"{name}: build failed ({r.returncode}): {r.stderr}")
                return 1
            built.append((name, exe, cross.reserved if options == ["-O0"] else cross.reserved_o1))
        failure = check_cross_runs(built, cross, want)
        if failure:
            print(failure)
            return 1
        for name, exe, _ in built:
            if name == "-O1":
                missing = neon_faults(exe, wanted, tmp)
                if missing:
                    print(f"{name}: the NEON code lacks {missing}")
                    return 1
    print(f"ok {want}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

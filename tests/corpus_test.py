#!/usr/bin/env python3
"""Runs one program of the corpus natively and in the interpreter.

Each tests/corpus/*.zr program has a function `u64 check()` and a `main`
that prints check() in hexadecimal (fmt.hex) on a line of its own. The
program is built for Linux x86-64 and run; its output line must equal the
word that `zarn eval <file> check` computes in the IR interpreter. A program
whose check() uses what the interpreter does not run (atomics, imports,
integers made of pointers) states its value in a line `// expect: <hex>`
instead, worked out by hand or by a C twin. Every executable must also pass
`llvm-readelf -h -l` without a warning.

Optional lines: `// eval-options: <words>` adds options to the eval run
(`--nan=bits` for programs that make NaNs on purpose); `// targets: <names>`
builds and runs for each named target instead of `linux` alone; `// also-build:
<words>` builds and runs each target a second time with those options added
(`--simd=scalar` for the element-by-element form of vector code). Every
program is also built at `-O1` for its first target: the IR passes (inlining,
simplification, compile-time evaluation of calls) and the register
allocating generator must not change what it prints, neither with one
general register (`--regs=1`: values live across calls and most others go to
spill slots) nor with the allocation self-check on (`--verify-alloc`). Programs that make NaNs on purpose (`--nan=bits`) are left out there:
at `-O1` a NaN met while evaluating a call at compile time is an error. Every program is also built for
x86-64-v3 (`linux-v3`: the AVX2, FMA and BMI forms of the same code) at
`-O0`, `-O1` and `-O1 --verify-alloc` (which also runs the v3 code scanner
over every function), unless its target list names it already. A C twin
beside the program (same name, `.c`) is compiled with gcc and must print the
same line. `// windows: no (<why>)` keeps a program that tests what only Linux
has out of the Windows run (tests/windows_test.py).

With `--cross <target>` the program is built for that target instead (at
`-O0`, with its also-build variants) and run under the target's emulator
(CROSS_RUNNERS), with the same expected line; nothing else runs. A line
`// refused: <target> <message>` says the build for that target must end
with status 1, print the message and write nothing. RISC-V executables must
also disassemble whole with llvm-mc (only the intended all-zero trap words
refused), and their -O0 code never names s1 to s11.

Usage: corpus_test.py <zarn> <program.zr>
       corpus_test.py --cross <target> <zarn> <program.zr>
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

TIME_LIMIT = 60
# The -O1 builds of every program.
O1_VARIANTS = [["-O1"], ["-O1", "--regs=1"], ["-O1", "--verify-alloc"]]
# The x86-64-v3 builds of every program, at each level.
V3_TARGET = "linux-v3"
V3_LEVELS = [["-O0"], ["-O1"], ["-O1", "--verify-alloc"]]
# The emulator that runs each cross target's executables.
CROSS_RUNNERS = {"linux-riscv64": ["qemu-riscv64"]}
# Code words at file offset 0x120 up to the end of the first segment.
ELF_CODE_OFFSET = 0x120


def main():
    args = sys.argv[1:]
    cross = None
    if args[0] == "--cross":
        cross, args = args[1], args[2:]
    zarn, program = args[0], args[1]
    with open(program) as f:
        text = f.read()
    m = re.search(r"^// eval-options: (.+)$", text, re.M)
    eval_options = m.group(1).split() if m else []
    m = re.search(r"^// targets: (.+)$", text, re.M)
    targets = m.group(1).split() if m else ["linux"]
    m = re.search(r"^// also-build: (.+)$", text, re.M)
    variants = [[], m.group(1).split()] if m else [[]]
    m = re.search(r"^// expect: ([0-9a-f]+)$", text, re.M)
    if m:
        want = m.group(1)
    else:
        r = subprocess.run([zarn, "eval", program, "check"] + eval_options, capture_output=True, text=True,
                           timeout=TIME_LIMIT)
        if r.returncode != 0 or not r.stdout.startswith("ok 0x"):
            print(f"eval failed ({r.returncode}): {r.stdout}{r.stderr}")
            return 1
        want = r.stdout.split()[1][2:]
    if cross:
        return run_cross(zarn, program, text, cross, variants, want)
    with tempfile.TemporaryDirectory(prefix="zarn-corpus-") as tmp:
        runs = [(target, options) for target in targets for options in variants]
        if "--nan=bits" not in eval_options:
            runs += [(targets[0], o) for o in O1_VARIANTS]
        runs += v3_runs(targets, eval_options)
        for target, options in runs:
            failure = build_and_run(zarn, program, target, options, tmp, want)
            if failure:
                print(f"{' '.join([target] + options)}: {failure}")
                return 1
        twin = os.path.splitext(program)[0] + ".c"
        if os.path.exists(twin):
            exe = os.path.join(tmp, "twin")
            r = subprocess.run(["gcc", "-O0", "-Wall", "-Werror", "-o", exe, twin, "-lm"], capture_output=True, text=True,
                               timeout=TIME_LIMIT)
            if r.returncode != 0:
                print(f"C twin did not compile: {r.stderr}")
                return 1
            r = subprocess.run([exe], capture_output=True, text=True, timeout=TIME_LIMIT)
            if r.returncode != 0 or r.stdout.strip() != want:
                print(f"C twin: status {r.returncode}, printed {r.stdout.strip()!r}; wanted {want!r}")
                return 1
    print(f"ok {want}")
    return 0


def run_cross(zarn, program, text, target, variants, want):
    """The program for a cross target under its emulator (or its refusal)."""
    m = re.search(r"^// refused: " + re.escape(target) + r" (.+)$", text, re.M)
    with tempfile.TemporaryDirectory(prefix="zarn-corpus-") as tmp:
        if m:
            exe = os.path.join(tmp, "p")
            r = subprocess.run([zarn, "build", "--target", target, "-o", exe, program], capture_output=True, text=True,
                               timeout=TIME_LIMIT)
            if r.returncode != 1 or m.group(1) not in r.stderr or os.path.exists(exe):
                print(f"{target}: wanted the refusal {m.group(1)!r} with status 1 and no file; got status "
                      f"{r.returncode}: {r.stderr}")
                return 1
            print(f"refused: {m.group(1)}")
            return 0
        for options in variants:
            failure = build_and_run(zarn, program, target, options, tmp, want, CROSS_RUNNERS[target])
            if failure:
                print(f"{' '.join([target] + options)}: {failure}")
                return 1
    print(f"ok {want}")
    return 0


def riscv_code_failure(exe):
    """None when every code word of a RISC-V executable decodes (all-zero trap
    words apart) and none names s1 to s11, else what is wrong."""
    with open(exe, "rb") as f:
        data = f.read()
    code_end = struct.unpack_from("<Q", data, 64 + 32)[0]
    code = data[ELF_CODE_OFFSET:code_end]
    words = [code[i:i + 4] for i in range(0, len(code), 4)]
    # One word per line: llvm-mc's warnings name the line of a word it
    # cannot decode.
    lines = [" ".join("0x%02x" % b for b in w) for w in words]
    r = subprocess.run(["llvm-mc", "--disassemble", "-triple=riscv64", "-mattr=+m,+f,+d"], input="\n".join(lines) + "\n",
                       capture_output=True, text=True, timeout=TIME_LIMIT)
    refused = {int(n) for n in re.findall(r"<stdin>:(\d+):\d+: warning: invalid instruction encoding", r.stderr)}
    for n in sorted(refused):
        if words[n - 1] != b"\0\0\0\0":
            return f"llvm-mc cannot decode the code word {words[n - 1].hex()} at code offset {4 * (n - 1):#x}"
    decoded = [l for l in r.stdout.splitlines() if l.startswith("\t") and not l.startswith("\t.text")]
    if len(decoded) != len(words) - len(refused):
        return f"llvm-mc decoded {len(decoded)} instructions from {len(words)} words ({len(refused)} refused)"
    for line in decoded:
        if re.search(r"\bs([1-9]|1[01])\b", line):
            return f"-O0 code names a callee-saved register: {line.strip()}"
    return None


def v3_runs(targets, eval_options):
    """The linux-v3 builds a program gets beyond its own target list."""
    levels = [o for o in V3_LEVELS if "-O1" not in o or "--nan=bits" not in eval_options]
    if V3_TARGET in targets:
        levels = [o for o in levels if o != ["-O0"]]
    return [(V3_TARGET, o) for o in levels]


def build_and_run(zarn, program, target, options, tmp, want, runner=()):
    """Builds for target with the extra options and runs (under `runner` for a
    cross target); None when it prints want, else what went wrong."""
    exe = os.path.join(tmp, "-".join(["p", target] + [o.strip("-=") for o in options]))
    r = subprocess.run([zarn, "build", "--target", target] + options + ["-o", exe, program], capture_output=True,
                       text=True, timeout=TIME_LIMIT)
    if r.returncode != 0:
        return f"build failed ({r.returncode}): {r.stderr}"
    # The ELF reader of another toolchain must accept the file whole.
    r = subprocess.run(["llvm-readelf", "-h", "-l", exe], capture_output=True, text=True,
                       timeout=TIME_LIMIT)
    if r.returncode != 0 or r.stderr:
        return f"llvm-readelf refused the executable ({r.returncode}): {r.stderr}"
    if target == "linux-riscv64":
        failure = riscv_code_failure(exe)
        if failure:
            return failure
    r = subprocess.run(list(runner) + [exe], capture_output=True, text=True, timeout=TIME_LIMIT)
    got = r.stdout.strip()
    if r.returncode != 0 or got != want:
        return f"{'emulated' if runner else 'native'} run: status {r.returncode}, printed {got!r}; wanted {want!r}"
    return None


if __name__ == "__main__":
    sys.exit(main())

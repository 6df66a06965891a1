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
spill slots) nor with the allocation self-check on (`--verify-alloc`). Programs that make NaNs on purpose (`--nan=bits`) are built there with
`--no-ctfe`: at `-O1` a NaN met while evaluating a call at compile time is an
error, while inlining and the simplifier still run. Every program is also built for
x86-64-v3 (`linux-v3`: the AVX2, FMA and BMI forms of the same code) at
`-O0`, `-O1` and `-O1 --verify-alloc` (which also runs the v3 code scanner
over every function; NaN programs with `--no-ctfe` again), unless its target list names it already. A C twin
beside the program (same name, `.c`) is compiled with gcc and must print the
same line. `// windows: no (<why>)` keeps a program that tests what only Linux
has out of the Windows run (tests/windows_test.py).

With `--target linux-arm64` or `--target linux-riscv64` the program is
instead built for that target at `-O0` (with `--o1` after the target: at
`-O1`, `-O1 --regs=1`, `-O1 --regs=2` and `-O1 --verify-alloc`, plus `-O1`
with the `// also-build:` options, and only x18 counts as reserved; NaN
programs are left out as on x86-64) and run under its emulator
(qemu-aarch64, qemu-riscv64; a separate ctest entry per program, since qemu
is slow); `llvm-readelf -h -l` must read it as an executable of that machine
entered at 0x400120, every word of its code must decode (`llvm-mc
--disassemble`; on RISC-V the all-zero trap words apart), and it must name
none of the registers the -O1 code keeps values in (x18 to x28 on AArch64,
s1 to s11 on RISC-V). A line `// <target>: refused <text>` states that the
checker refuses the program there: the build must end with status 1 and
print the text, and write nothing.

With `--target wasm32` or `--target wasm64` the program is built as a wasm
module, which `wasm-validate` must accept and node must run (tests/wasm/
host.js; wasm64 with --experimental-wasm-memory64) to the same line. A line
`// wasm: refused <text>` states that the wasm targets refuse the program
for now (status 1, the text printed, nothing written); `// wasm: no (<why>)`
keeps a program that needs what wasm programs do not have (files, links,
system calls) out of the wasm runs. A line `// wasm: later (<what>)` marks
a program that uses a construct whose wasm code is not built yet (`match`,
vectors, atomics, the `simd`/`bit`/`math` builtins): its build must end
with status 1, write nothing and say "not supported by the stage-0 backend
yet: ... on the <target> target" at the construct; the run then counts as
skipped (exit status 77, ctest's SKIP_RETURN_CODE), not as passed.
`usz` and `isz` are 32 bits wide on wasm32, where `eval` computes with 64:
a program whose result depends on that width states its wasm32 result in a
line `// wasm32: expect <hex>` (the same program with its differences
narrowed to `u32` gives that word under `eval`).

Usage: corpus_test.py <zarn> <program.zr> [--target linux-arm64|linux-riscv64 [--o1] | --target wasm32|wasm64]
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_batch  # noqa: E402

TIME_LIMIT = 60
# The -O1 builds of every program.
O1_VARIANTS = [["-O1"], ["-O1", "--regs=1"], ["-O1", "--verify-alloc"]]
# The x86-64-v3 builds of every program, at each level.
V3_TARGET = "linux-v3"
V3_LEVELS = [["-O0"], ["-O1"], ["-O1", "--verify-alloc"]]


def main():
    zarn, program = sys.argv[1], sys.argv[2]
    with open(program) as f:
        text = f.read()
    if sys.argv[3:4] == ["--target"] and sys.argv[4] in CROSS:
        return run_cross(zarn, program, text, sys.argv[4], sys.argv[5:6] == ["--o1"])
    if sys.argv[3:4] == ["--target"] and sys.argv[4] in ("wasm32", "wasm64"):
        return run_wasm(zarn, program, text, sys.argv[4])
    m = re.search(r"^// eval-options: (.+)$", text, re.M)
    eval_options = m.group(1).split() if m else []
    m = re.search(r"^// targets: (.+)$", text, re.M)
    targets = m.group(1).split() if m else ["linux"]
    m = re.search(r"^// also-build: (.+)$", text, re.M)
    variants = [[], m.group(1).split()] if m else [[]]
    want = expected_word(zarn, program, text, eval_options)
    if want is None:
        return 1
    with tempfile.TemporaryDirectory(prefix="zarn-corpus-") as tmp:
        runs = [(target, options) for target in targets for options in variants]
        runs += [(targets[0], o1_options(o, eval_options)) for o in O1_VARIANTS]
        runs += v3_runs(targets, eval_options)
        failure = build_and_run(zarn, program, runs, tmp, want)
        if failure:
            print(failure)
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


def expected_word(zarn, program, text, eval_options):
    """The hex word the program must print: its `// expect:` line, else what
    the interpreter computes for check(); None (reported) when eval fails."""
    m = re.search(r"^// expect: ([0-9a-f]+)$", text, re.M)
    if m:
        return m.group(1)
    r = subprocess.run([zarn, "eval", program, "check"] + eval_options, capture_output=True, text=True,
                       timeout=TIME_LIMIT)
    if r.returncode != 0 or not r.stdout.startswith("ok 0x"):
        print(f"eval failed ({r.returncode}): {r.stdout}{r.stderr}")
        return None
    return r.stdout.split()[1][2:]


class Cross:
    """How a target run under an emulator is checked."""

    def __init__(self, runner, machine, triple, reserved, zero_words, reserved_o1=None):
        self.runner = runner
        # The machine as llvm-readelf names it.
        self.machine = machine
        self.triple = triple
        # Registers the baseline code never names: those the -O1 code keeps
        # values in across calls (and x18, the AArch64 platform register).
        self.reserved = re.compile(reserved)
        # Registers no code ever names, -O1 code included.
        self.reserved_o1 = re.compile(reserved_o1) if reserved_o1 else None
        # Whether all-zero words (the intended illegal trap words) may fail
        # to decode.
        self.zero_words = zero_words


CROSS = {
    "linux-arm64": Cross(["qemu-aarch64"], "AArch64", ["-triple=aarch64"], r"\b[wx](1[89]|2[0-8])\b", False,
                         r"\b[wx]18\b"),
    "linux-riscv64": Cross(["qemu-riscv64"], "RISC-V", ["-triple=riscv64", "-mattr=+m,+f,+d"],
                           r"\bs([1-9]|1[01])\b", True),
}


# The -O1 builds of a program for an emulated target.
CROSS_O1_VARIANTS = [["-O1"], ["-O1", "--regs=1"], ["-O1", "--regs=2"], ["-O1", "--verify-alloc"]]


def run_cross(zarn, program, text, target, o1):
    """The build for an emulated target under its emulator against the
    interpreter: at -O0, or with o1 in each -O1 variant."""
    cross = CROSS[target]
    m = re.search(r"^// eval-options: (.+)$", text, re.M)
    eval_options = m.group(1).split() if m else []
    variants = [[]]
    reserved = cross.reserved
    if o1:
        if "--nan=bits" in eval_options:
            print("ok (NaN programs are not built at -O1)")
            return 0
        variants = list(CROSS_O1_VARIANTS)
        m = re.search(r"^// also-build: (.+)$", text, re.M)
        if m:
            variants.append(["-O1"] + m.group(1).split())
        reserved = cross.reserved_o1
    refusal = re.search(r"^// " + re.escape(target) + r": refused (.+)$", text, re.M)
    want = None
    with tempfile.TemporaryDirectory(prefix="zarn-corpus-cross-") as tmp:
        built = []
        for options in variants:
            exe = os.path.join(tmp, "-".join(["p"] + [o.strip("-=") for o in options]))
            r = subprocess.run([zarn, "build", "--target", target] + options + ["-o", exe, program],
                               capture_output=True, text=True, timeout=TIME_LIMIT)
            name = " ".join([target] + options)
            if refusal:
                if r.returncode != 1 or refusal.group(1) not in r.stderr or os.path.exists(exe):
                    print(f"{name}: wanted the refusal {refusal.group(1)!r}: status {r.returncode}, {r.stderr}")
                    return 1
                continue
            if want is None:
                want = expected_word(zarn, program, text, eval_options)
                if want is None:
                    return 1
            if r.returncode != 0:
                print(f"{name}: build failed ({r.returncode}): {r.stderr}")
                return 1
            built.append((name, exe, reserved))
        failure = check_cross_runs(built, cross, want)
        if failure:
            print(failure)
            return 1
    print("ok refused" if refusal else f"ok {want}")
    return 0


# The exit status of a program left for later on wasm (ctest's SKIP_RETURN_CODE).
WASM_LATER_STATUS = 77
WASM_HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wasm", "host.js")


def run_wasm(zarn, program, text, target):
    """The wasm module under node against the interpreter."""
    if re.search(r"^// wasm: no\b", text, re.M):
        print("ok not a wasm program")
        return 0
    m = re.search(r"^// wasm: refused (.+)$", text, re.M)
    later = re.search(r"^// wasm: later \((.+)\)$", text, re.M)
    wide = target == "wasm64"
    with tempfile.TemporaryDirectory(prefix="zarn-corpus-wasm-") as tmp:
        module = os.path.join(tmp, "p.wasm")
        r = subprocess.run([zarn, "build", "--target", target, "-o", module, program], capture_output=True,
                           text=True, timeout=TIME_LIMIT)
        if m:
            if r.returncode != 1 or m.group(1) not in r.stderr or os.path.exists(module):
                print(f"wanted the refusal {m.group(1)!r}: status {r.returncode}, {r.stderr}")
                return 1
            print("ok refused")
            return 0
        if later:
            said = re.search(r":\d+:\d+: error: not supported by the stage-0 backend yet: .+ on the "
                             + target + " target$", r.stderr, re.M)
            if r.returncode != 1 or not said or os.path.exists(module) or "internal error" in r.stderr:
                print(f"wanted the not-yet message for {later.group(1)}: status {r.returncode}, {r.stderr}")
                return 1
            print(f"skipped: {target} code of {later.group(1)} not built yet")
            return WASM_LATER_STATUS
        m = re.search(r"^// eval-options: (.+)$", text, re.M)
        want = expected_word(zarn, program, text, m.group(1).split() if m else [])
        if want is None:
            return 1
        narrow = re.search(r"^// wasm32: expect ([0-9a-f]+)$", text, re.M)
        if narrow and target == "wasm32":
            want = narrow.group(1)
        if r.returncode != 0:
            print(f"{target}: build failed ({r.returncode}): {r.stderr}")
            return 1
        validate = ["wasm-validate", "--enable-threads"] + (["--enable-memory64"] if wide else []) + [module]
        r = subprocess.run(validate, capture_output=True, text=True, timeout=TIME_LIMIT)
        if r.returncode != 0:
            print(f"{target}: wasm-validate: {r.stdout}{r.stderr}")
            return 1
        node = ["node"] + (["--experimental-wasm-memory64"] if wide else []) + [WASM_HOST, module]
        r = subprocess.run(node, capture_output=True, text=True, timeout=TIME_LIMIT)
        got = r.stdout.strip()
        if r.returncode != 0 or got != want:
            print(f"{target}: node run: status {r.returncode}, printed {got!r}; wanted {want!r}; {r.stderr}")
            return 1
    print(f"ok {want}")
    return 0


def check_cross_runs(built, cross, want):
    """What is wrong with the executables for an emulated target, each a
    (name, path, reserved registers): their headers, their code words, or
    what they print under the emulator, named after the first executable
    at fault; None when nothing. One llvm-readelf and one llvm-mc read them
    all (tests/tool_batch.py)."""
    if not built:
        return None
    paths = [exe for _, exe, _ in built]
    reading = tool_batch.readelf(["-h", "-l"], paths)
    for name, exe, _ in built:
        text = reading.parts.get(exe, "")
        problem = reading.problem(exe)
        if problem or cross.machine not in text or "Entry point address: 0x400120" not in " ".join(text.split()):
            return f"{name}: llvm-readelf: {problem + chr(10) if problem else ''}{text}"
    faults = code_faults(paths, cross, [reserved for _, _, reserved in built])
    for (name, exe, _), named in zip(built, faults):
        if named:
            return f"{name}: the code names reserved registers or holds no instruction: {named[:5]}"
    for name, exe, _ in built:
        r = subprocess.run(cross.runner + [exe], capture_output=True, text=True, timeout=TIME_LIMIT)
        got = r.stdout.strip()
        if r.returncode != 0 or got != want:
            return f"{name}: qemu run: status {r.returncode}, printed {got!r}; wanted {want!r}"
    return None


def code_words(exe):
    """The words of an executable's code segment: file offset 0x120 to the
    end of the first segment."""
    with open(exe, "rb") as f:
        data = f.read()
    code_end = int.from_bytes(data[64 + 32:64 + 40], "little")
    code = data[0x120:code_end]
    return [code[i:i + 4] for i in range(0, len(code), 4)]


# An instruction line of `llvm-mc --disassemble --show-encoding`: its bytes
# follow "encoding:" (after "#" or "//", as the target writes comments).
ENCODING = re.compile(r"encoding: \[([^\]]*)\]")


def code_faults(exes, cross, reserved):
    """For each executable, the words of its code that decode to no
    instruction (all-zero trap words apart where the target has them), or
    to anything but one instruction of exactly that word, and the
    instructions that name a register of its reserved pattern (reserved[i];
    None: no check). One llvm-mc reads the words of all, one a line."""
    words = [code_words(exe) for exe in exes]
    flat = [w for ws in words for w in ws]
    # owner[n - 1]: the executable of input line n. One word per line:
    # llvm-mc's warnings name the line of a word it cannot decode.
    owner = [i for i, ws in enumerate(words) for _ in ws]
    lines = "\n".join(" ".join(f"0x{b:02x}" for b in w) for w in flat) + "\n"
    r = subprocess.run(["llvm-mc", "--disassemble", "--show-encoding"] + cross.triple, input=lines,
                       capture_output=True, text=True, timeout=TIME_LIMIT)
    faults = [[] for _ in exes]
    refused = sorted({int(n) for n in re.findall(r"<stdin>:(\d+):\d+: warning: invalid instruction encoding",
                                                  r.stderr)})
    first = [0] * len(exes)
    for i in range(len(exes) - 1):
        first[i + 1] = first[i] + len(words[i])
    for n in refused:
        i = owner[n - 1]
        if not (cross.zero_words and flat[n - 1] == b"\0\0\0\0"):
            faults[i].append(f"{flat[n - 1].hex()} at {4 * (n - 1 - first[i]):#x}")
    decoded = [line for line in r.stdout.splitlines() if line.startswith("\t") and not line.startswith("\t.text")]
    # Every other word is one instruction of exactly its four bytes, in
    # order: no x86-64 fill byte, no data, between the functions.
    left = set(refused)
    expected = [n for n in range(1, len(flat) + 1) if n not in left]
    for k, n in enumerate(expected):
        i = owner[n - 1]
        line = decoded[k] if k < len(decoded) else None
        m = line and ENCODING.search(line)
        got = bytes(int(b, 16) for b in m.group(1).split(",")) if m else None
        if got != flat[n - 1]:
            faults[i].append(f"the word {flat[n - 1].hex()} at {4 * (n - 1 - first[i]):#x} decoded as {line!r}")
            # The lines after a miscount no longer pair with their words.
            break
        if reserved[i] is not None and reserved[i].search(line.split("encoding:")[0]):
            faults[i].append(line.strip())
    if len(decoded) > len(expected):
        faults[owner[-1]].append(f"{len(decoded)} instructions decoded from {len(expected)} decodable words")
    return faults


def v3_runs(targets, eval_options):
    """The linux-v3 builds a program gets beyond its own target list."""
    levels = [o1_options(o, eval_options) for o in V3_LEVELS]
    if V3_TARGET in targets:
        levels = [o for o in levels if o != ["-O0"]]
    return [(V3_TARGET, o) for o in levels]


def o1_options(options, eval_options):
    """The options of one build: a NaN program's -O1 builds go without
    compile-time evaluation, to which a NaN is an error."""
    if "-O1" in options and "--nan=bits" in eval_options:
        return options + ["--no-ctfe"]
    return options


def build_and_run(zarn, program, runs, tmp, want):
    """Builds for every (target, options) run, reads the executables with
    one llvm-readelf (tests/tool_batch.py), then runs each; None when every
    run prints want, else what went wrong first, after the run's name."""
    built = []
    for target, options in runs:
        name = " ".join([target] + options)
        exe = os.path.join(tmp, "-".join(["p", target] + [o.strip("-=") for o in options]))
        r = subprocess.run([zarn, "build", "--target", target] + options + ["-o", exe, program], capture_output=True,
                           text=True, timeout=TIME_LIMIT)
        if r.returncode != 0:
            return f"{name}: build failed ({r.returncode}): {r.stderr}"
        built.append((name, exe))
    # The ELF reader of another toolchain must accept each file whole.
    reading = tool_batch.readelf(["-h", "-l"], [exe for _, exe in built])
    for name, exe in built:
        problem = reading.problem(exe)
        if problem:
            return f"{name}: llvm-readelf refused the executable: {problem}"
    for name, exe in built:
        r = subprocess.run([exe], capture_output=True, text=True, timeout=TIME_LIMIT)
        got = r.stdout.strip()
        if r.returncode != 0 or got != want:
            return f"{name}: native run: status {r.returncode}, printed {got!r}; wanted {want!r}"
    return None


if __name__ == "__main__":
    sys.exit(main())

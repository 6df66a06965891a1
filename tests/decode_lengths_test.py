#!/usr/bin/env python3
"""The x86-64 decoder against llvm-objdump over the code the compiler writes.

Every tests/corpus/*.zr program is compiled for linux and linux-v3 at -O0
and -O1 by tests/tools/x64_decode_lengths (the build's own phases), which
writes the code buffer and decodes each function on its own, ending exactly
at its last byte. The code buffer is wrapped into an ELF object with one
function symbol per function (objcopy), and llvm-objdump -d disassembles
each from its symbol. Within every function the two must agree on where
each instruction starts, and the decoder must know every instruction.

Each linux-v3 program is also built for real with --verify-alloc at -O0 and
-O1, which decodes every function with the v3 scanner: the build must
succeed.

Usage: decode_lengths_test.py <zarn> <x64_decode_lengths> <corpus dir>
"""
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

import tool_batch

TIME_LIMIT = 120
CONFIGS = [(target, opt) for target in ("linux", "linux-v3") for opt in ("-O0", "-O1")]
LONE_PREFIXES = {"lock", "rep", "repne", "repe", "data16", "addr32"}
INSN_LINE = re.compile(r"^\s*([0-9a-f]+):\s")


def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=TIME_LIMIT)


def ours(tool, program, target, opt, code_path):
    """(functions [(start, size)], instructions {start: (length, bad, text)}) or an error text."""
    r = run([tool, code_path, "--target", target, opt, "--tests=off", program])
    if r.returncode != 0:
        return None, None, f"x64_decode_lengths failed ({r.returncode}): {r.stderr.strip()}"
    functions, insns = [], {}
    for line in r.stdout.splitlines():
        if line.startswith("f "):
            _, start, size = line.split()
            functions.append((int(start), int(size)))
        elif line.startswith("i "):
            _, at, length, bad, text = line.split(" ", 4)
            insns[int(at)] = (int(length), bad == "1", text)
    return functions, insns, None


def code_object(functions, code_path, obj):
    """Wraps the code buffer into the ELF object obj, with a function symbol
    at each function's start."""
    args = ["objcopy", "-I", "binary", "-O", "elf64-x86-64", "-B", "i386:x86-64",
            "--rename-section", ".data=.text,alloc,load,readonly,code,contents"]
    for i, (start, _) in enumerate(functions):
        args += ["--add-symbol", f"f{i}=.text:{start},function,global"]
    args += [code_path, obj]
    r = run(args)
    if r.returncode != 0:
        raise RuntimeError(f"objcopy failed: {r.stderr}")


def objdump_starts(text):
    """Instruction starts in llvm-objdump -d's text of one object (each
    function decoded from its start), and their instruction texts."""
    starts, texts = set(), {}
    # llvm-objdump prints a lock or repeat prefix on a line of its own; the
    # instruction it belongs to starts at the prefix.
    prefix_at = None
    for line in text.splitlines():
        m = INSN_LINE.match(line)
        if not m:
            continue
        at = int(m.group(1), 16)
        text = line.split(":", 1)[1].strip()
        if prefix_at is not None:
            at = prefix_at
            texts[at] += " " + text
        else:
            starts.add(at)
            texts[at] = text
        prefix_at = at if text in LONE_PREFIXES else None
    return starts, texts


def compare(name, code, functions, insns, starts, texts):
    """The first disagreement, as text, or None."""
    for start, size in functions:
        mine = sorted(at for at in insns if start <= at < start + size)
        theirs = sorted(at for at in starts if start <= at < start + size)
        bad = [at for at in mine if insns[at][1]]
        if bad:
            at = bad[0]
            return (f"{name}: function at {start:#x}: the decoder does not know the bytes at {at:#x} "
                    f"({code[at:at + 8].hex(' ')}); llvm-objdump: {texts.get(at, '?')}")
        if mine != theirs:
            for a, b in zip(mine + [None], theirs + [None]):
                if a != b:
                    at = min(x for x in (a, b) if x is not None)
                    prev = max((x for x in mine if x < at), default=start)
                    return (f"{name}: function at {start:#x} size {size}: first disagreement at {at:#x}; "
                            f"bytes {code[prev:prev + 12].hex(' ')} from {prev:#x}; decoder: "
                            f"{insns.get(prev, ('?', '?', '?'))[2]} (length {insns.get(prev, ('?',))[0]}); "
                            f"llvm-objdump: {texts.get(prev, '?')}")
    return None


def check_program(zarn, tool, program):
    """Failure texts of one program."""
    failures = []
    base = os.path.basename(program)
    with open(program) as f:
        source = f.read()
    # As in the corpus run: a program that makes NaNs on purpose does not
    # build at -O1 (compile-time evaluation refuses NaNs).
    m = re.search(r"^// eval-options: (.+)$", source, re.M)
    opts = ["-O0"] if m and "--nan=bits" in m.group(1).split() else ["-O0", "-O1"]
    with tempfile.TemporaryDirectory(prefix="zarn-decode-") as tmp:
        decoded = []
        for target, opt in CONFIGS:
            if opt not in opts:
                continue
            name = f"{base} --target {target} {opt}"
            code_path = os.path.join(tmp, f"code-{target}{opt}.bin")
            functions, insns, error = ours(tool, program, target, opt, code_path)
            if error:
                failures.append(f"{name}: {error}")
                continue
            if not functions:
                failures.append(f"{name}: no function was decoded")
                continue
            with open(code_path, "rb") as f:
                code = f.read()
            obj = os.path.join(tmp, f"code-{target}{opt}.o")
            code_object(functions, code_path, obj)
            decoded.append((name, obj, code, functions, insns))
        # One llvm-objdump disassembles the objects of every build
        # (tests/tool_batch.py).
        dumps = tool_batch.objdump(["-d", "--no-show-raw-insn", "-M", "intel"], [d[1] for d in decoded])
        for name, obj, code, functions, insns in decoded:
            problem = dumps.problem(obj)
            if problem:
                raise RuntimeError(f"llvm-objdump failed: {problem}")
            starts, texts = objdump_starts(dumps.parts[obj])
            problem = compare(name, code, functions, insns, starts, texts)
            if problem:
                failures.append(problem)
        for opt in opts:
            out = os.path.join(tmp, "p")
            r = run([zarn, "build", "--target", "linux-v3", opt, "--verify-alloc", "--tests=off", "-o", out, program])
            if r.returncode != 0:
                failures.append(f"{base} --target linux-v3 {opt} --verify-alloc: status {r.returncode}: "
                                f"{r.stderr.strip()}")
    return failures


def main():
    zarn, tool, corpus = sys.argv[1], sys.argv[2], sys.argv[3]
    for needed in ("objcopy", "llvm-objdump"):
        if shutil.which(needed) is None:
            print(f"skipped: {needed} is not installed")
            return 77
    programs = sorted(glob.glob(os.path.join(corpus, "*.zr")))
    if not programs:
        print(f"no programs in {corpus}")
        return 1
    failures = []
    # Two workers: the suite shares the machine.
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for result in pool.map(lambda p: check_program(zarn, tool, p), programs):
            failures += result
    for f in failures:
        print(f)
    print(f"{len(programs)} programs, {len(CONFIGS)} builds each: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

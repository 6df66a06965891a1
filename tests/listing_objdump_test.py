#!/usr/bin/env python3
"""`build --asm` of a corpus program against llvm-objdump of the same build.

The program is listed with `build --asm` and built with `build` (same ISA and
level, examples off) for x86-64 and x86-64-v3 at -O0 and -O1, and for
x86-64 at -O0 with coverage counters. `layout` gives
each function's place in the code; llvm-objdump -d -M intel disassembles the
written .exe, and llvm-readobj --coff-imports gives the import slots. Per
function:
  - the instructions are the same, after normalising the format (the "ptr"
    of size words, spacing, number base, the order of scale and index,
    LLVM's cmp predicate names, the operands of string instructions, the
    ", 1" of shifts), and none is a "db" line;
  - each `call <label>` (and each other named target) reaches the start of
    that function; each `.L<hex>` operand reaches that offset;
  - each `[kernel32.X]` is X's import slot;
  - every rodata+N, and likewise every cov+N, stands at the same distance
    from the address it names (one base per kind and program);
  - `.L` label lines stand exactly at the branch targets that are
    instruction starts (or the end of the function).
A program that only builds for Linux (`// windows: no`) is skipped.

Usage: listing_objdump_test.py <zarn> <program.zr>
"""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

import tool_batch
from x86_text import MASK, compare_insn, parse_objdump

TIME_LIMIT = 120
# (ISA, level, further options): the coverage build names its counters.
CONFIGS = [("x86-64", "-O0", []), ("x86-64", "-O1", []), ("x86-64-v3", "-O0", []), ("x86-64-v3", "-O1", []),
           ("x86-64", "-O0", ["--coverage"])]
HEADER_BYTES = 0x200


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=TIME_LIMIT, **kw)


def parse_listing(text):
    """[(name, [("label", offset) | ("insn", text)])]"""
    functions = []
    for line in text.splitlines():
        if line.startswith("fn ") and line.endswith(":"):
            functions.append((line[3:-1], []))
        elif line.startswith("  ; .L") and line.endswith(":"):
            functions[-1][1].append(("label", int(line[6:-1], 16)))
        elif line.startswith("  ; ") or line.startswith("; "):
            continue
        elif line.startswith("  "):
            functions[-1][1].append(("insn", line[2:]))
    return functions


def parse_imports(text):
    """{name: slot address} for every imported function."""
    slots = {}
    iat = None
    image_base = 0
    for line in text.splitlines():
        line = line.strip()
        m = re.match(r"ImageBase: 0x([0-9A-Fa-f]+)", line)
        if m:
            image_base = int(m.group(1), 16)
        m = re.match(r"ImportAddressTableRVA: 0x([0-9A-Fa-f]+)", line)
        if m:
            iat = int(m.group(1), 16)
            index = 0
            continue
        m = re.match(r"Symbol: (\S+)", line)
        if m and iat is not None:
            slots[m.group(1)] = image_base + iat + 8 * index
            index += 1
    return slots


class Checker:
    def __init__(self, where, fn_starts, slots):
        self.where = where
        self.fn_starts = fn_starts
        self.slots = slots
        self.bases = {}
        self.problems = []

    def fail(self, text):
        self.problems.append("%s: %s" % (self.where, text))

    def name_target(self, name, address):
        """A named memory operand or branch target at `address`."""
        if name in self.fn_starts:
            if address != self.fn_starts[name]:
                self.fail("%s at 0x%x, not at its function 0x%x" % (name, address, self.fn_starts[name]))
            return
        m = re.match(r"^(rodata|cov)\+(\d+)$", name)
        if m:
            base = (address - int(m.group(2))) & MASK
            first = self.bases.setdefault(m.group(1), base)
            if first != base:
                self.fail("%s at 0x%x: base 0x%x, others 0x%x" % (name, address, base, first))
            return
        lib, _, fn = name.partition(".")
        if fn not in self.slots:
            self.fail("%s: no import slot for %s" % (name, fn))
        elif self.slots[fn] != address:
            self.fail("%s at 0x%x, its slot is 0x%x" % (name, address, self.slots[fn]))

    def compare(self, ours, theirs, at, fn_start, label_targets):
        """Compares one instruction; collects the .L targets of ours."""
        def resolve(operand, address):
            if operand.startswith(".L"):
                offset = int(operand[2:], 16)
                label_targets.add(offset)
                return address == fn_start + offset
            if operand.startswith("$"):
                return address == (at + int(operand[1:], 0)) & MASK
            self.name_target(operand, address)
            return True
        problem = compare_insn(ours, theirs[0], theirs[1], resolve)
        if problem:
            self.fail("0x%x: %s" % (at, problem))


def walk_layout(listing, insns, addresses, text_va, text_end):
    """The layout of a build that `layout` does not take (coverage): the
    first function is the first 16-aligned `push rbp` after the start code,
    each takes as many instructions as its listing, and the next starts at
    the following multiple of 16, after int3 fill."""
    layout = []
    i = 0
    while i < len(addresses) and (addresses[i] % 16 != 0 or insns[addresses[i]][0] != "push rbp"):
        i += 1
    for label, lines in listing:
        n = sum(1 for kind, _ in lines if kind == "insn")
        if i >= len(addresses) or addresses[i] % 16 != 0:
            return "no function start for %s" % label
        start = addresses[i]
        i += n
        end = addresses[i] if i < len(addresses) else text_end
        while i < len(addresses) and insns[addresses[i]][0] == "int3" and addresses[i] % 16 != 0:
            i += 1
        module, _, fn = label.rpartition(".")
        layout.append((start - text_va + HEADER_BYTES, end - start, module.rsplit(".zr", 1)[0] + "." + fn))
    return layout


class Built:
    """One configuration's listing, executable and layout (None: walked
    from the code)."""

    def __init__(self, where, listing, exe, layout):
        self.where = where
        self.listing = listing
        self.exe = exe
        self.layout = layout


def build_config(zarn, program, isa, level, extra, tmp):
    """The listing, executable and layout of one configuration (Built), or
    its problems."""
    where = " ".join([os.path.basename(program), isa, level] + extra)
    r = run([zarn, "build", "--asm", "--isa", isa, level] + extra + [program])
    if r.returncode != 0:
        return ["%s: build --asm status %d: %s" % (where, r.returncode, r.stderr[-2000:])]
    listing = parse_listing(r.stdout)
    exe = os.path.join(tmp, "-".join(["p", isa, level] + [o.strip("-") for o in extra]) + ".exe")
    r = run([zarn, "build", "--target", isa, level, "--tests=off", "-o", exe] + extra + [program])
    if r.returncode != 0:
        return ["%s: build status %d: %s" % (where, r.returncode, r.stderr[-2000:])]
    layout = None
    if not extra:
        r = run([zarn, "layout", "--target", isa, level] + extra + [program])
        if r.returncode != 0:
            return ["%s: layout status %d: %s" % (where, r.returncode, r.stderr[-2000:])]
        layout = [(int(a, 16), int(b, 16), n) for a, b, n in (line.split(" ", 2) for line in r.stdout.splitlines())]
    return Built(where, listing, exe, layout)


def check_built(built, dumps, imports):
    """The problems of one configuration against llvm-objdump -h -d and
    llvm-readobj --coff-imports of its executable (tool_batch readings)."""
    where, listing, exe, layout = built.where, built.listing, built.exe, built.layout
    for tool, reading in [("llvm-objdump", dumps), ("llvm-readobj", imports)]:
        problem = reading.problem(exe)
        if problem:
            return ["%s: %s: %s" % (where, tool, problem[-2000:])]
    # The section headers (-h) come before the disassembly (-d).
    heads, _, dump = dumps.parts[exe].partition("\nDisassembly of section ")
    text_va = text_end = None
    for line in heads.splitlines():
        parts = line.split()
        if len(parts) >= 4 and parts[1] == ".text":
            text_va = int(parts[3], 16)
            text_end = text_va + int(parts[2], 16)
    if text_va is None:
        return ["%s: no .text in %s" % (where, heads)]
    insns, _ = parse_objdump(dump)
    addresses = sorted(insns)
    slots = parse_imports(imports.parts[exe])
    if layout is None:
        layout = walk_layout(listing, insns, addresses, text_va, text_end)
        if isinstance(layout, str):
            return ["%s: %s" % (where, layout)]
    if len(layout) != len(listing):
        return ["%s: %d functions listed, %d laid out" % (where, len(listing), len(layout))]
    fn_starts = {}
    for (offset, size, name), (label, _) in zip(layout, listing):
        # layout names "<module>.<function>", the listing "<file>.<function>".
        module, _, fn = label.rpartition(".")
        if name != module.rsplit(".zr", 1)[0] + "." + fn:
            return ["%s: listed %s where layout has %s" % (where, label, name)]
        fn_starts[label] = text_va + offset - HEADER_BYTES
    checker = Checker(where, fn_starts, slots)
    for (offset, size, name), (label, lines) in zip(layout, listing):
        start = fn_starts[label]
        lo = bisect.bisect_left(addresses, start)
        hi = bisect.bisect_left(addresses, start + size)
        theirs = addresses[lo:hi]
        ours = [t for kind, t in lines if kind == "insn"]
        if len(ours) != len(theirs):
            checker.fail("%s: %d instructions listed, llvm-objdump %d" % (label, len(ours), len(theirs)))
            continue
        starts = {a - start for a in theirs} | {size}
        label_lines = []
        label_targets = set()
        k = 0
        for kind, t in lines:
            if kind == "label":
                label_lines.append(t)
                at = theirs[k] - start if k < len(theirs) else size
                if t != at:
                    checker.fail("%s: label .L%x stands at offset 0x%x" % (label, t, at))
                continue
            a = theirs[k]
            checker.compare(t, insns[a], a, start, label_targets)
            k += 1
        want = sorted(x for x in label_targets if x in starts)
        if sorted(label_lines) != want:
            checker.fail("%s: label lines %s, branch targets %s" % (label, sorted(label_lines), want))
        if len(checker.problems) > 20:
            break
    return checker.problems


def main():
    zarn = os.path.abspath(sys.argv[1])
    program = os.path.abspath(sys.argv[2])
    configs = CONFIGS
    for tool in ("llvm-objdump", "llvm-readobj"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return 77
    with open(program) as f:
        source = f.read()
    if re.search(r"^// windows: no", source, re.M):
        print("skipped: %s builds for Linux only" % os.path.basename(program))
        return 0
    # A program that makes NaNs on purpose does not build at -O1: a NaN met
    # while evaluating a call at compile time is an error.
    if re.search(r"^// eval-options:.*--nan=bits", source, re.M):
        configs = [c for c in configs if c[1] != "-O1"]
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        built = []
        for isa, level, extra in configs:
            b = build_config(zarn, program, isa, level, extra, tmp)
            if isinstance(b, list):
                problems += b
            else:
                built.append(b)
        # One start of each reader for every executable (tests/tool_batch.py).
        exes = [b.exe for b in built]
        dumps = tool_batch.objdump(["-h", "-d", "-M", "intel", "--no-show-raw-insn"], exes)
        imports = tool_batch.readobj(["--file-headers", "--coff-imports"], exes)
        for b in built:
            problems += check_built(b, dumps, imports)
    for p in problems[:40]:
        print(p)
    print("%s: %d problems" % (os.path.basename(program), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

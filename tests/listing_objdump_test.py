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
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIME_LIMIT = 120
# (ISA, level, further options): the coverage build names its counters.
CONFIGS = [("x86-64", "-O0", []), ("x86-64", "-O1", []), ("x86-64-v3", "-O0", []), ("x86-64-v3", "-O1", []),
           ("x86-64", "-O0", ["--coverage"])]
HEADER_BYTES = 0x200
MASK = (1 << 64) - 1
SIZE_WORDS = ("byte", "word", "dword", "qword", "xmmword", "ymmword")
SHIFTS = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sal", "sar"}
CMP_PREDICATES = ["eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord", "eq_uq", "nge", "ngt", "false", "neq_oq",
                  "ge", "gt", "true", "eq_os", "lt_oq", "le_oq", "unord_s", "neq_us", "nlt_uq", "nle_uq", "ord_s",
                  "eq_us", "nge_uq", "ngt_uq", "false_os", "neq_os", "ge_oq", "gt_oq", "true_us"]
LONE_PREFIXES = {"lock", "rep", "repne", "repe", "data16", "addr32"}
REGS = set("rax rcx rdx rbx rsp rbp rsi rdi r8 r9 r10 r11 r12 r13 r14 r15 rip".split())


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


def parse_objdump(text):
    """{address: (text, comment address or None)}, in address order."""
    insns = {}
    for line in text.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(.*)$", line)
        if not m:
            continue
        body = m.group(2).replace("\t", " ").strip()
        comment = None
        if "#" in body:
            body, rest = body.split("#", 1)
            c = re.match(r"\s*0x([0-9a-f]+)", rest)
            if c:
                comment = int(c.group(1), 16)
        insns[int(m.group(1), 16)] = (" ".join(body.split()), comment)
    # llvm-objdump may print a prefix on a line of its own: it belongs to the
    # instruction after it.
    merged = {}
    pending = None
    for address in sorted(insns):
        text, comment = insns[address]
        if pending is not None:
            merged[pending[0]] = (pending[1] + " " + text, comment)
            pending = None
        elif text in LONE_PREFIXES:
            pending = (address, text)
        else:
            merged[address] = (text, comment)
    return merged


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


def split_operands(text):
    parts = text.split(" ", 1)
    mnemonic = parts[0]
    words = []
    # Prefix words stand before the mnemonic.
    while mnemonic in ("lock", "rep", "repne", "addr32") and len(parts) > 1:
        words.append(mnemonic)
        parts = parts[1].split(" ", 1)
        mnemonic = parts[0]
    ops = [o.strip() for o in parts[1].split(",")] if len(parts) > 1 else []
    return words, mnemonic, ops


def number(text):
    try:
        return int(text, 0) & MASK
    except ValueError:
        return None


def same_number(a, b):
    """Equal as 64-bit words, or as 32-bit ones: LLVM prints the immediate of
    a 32-bit operation unsigned, the listing sign-extended."""
    if b is None:
        return False
    if a == b:
        return True
    return (a - b) & 0xFFFFFFFF == 0 and (a >> 32 in (0, 0xFFFFFFFF)) and (b >> 32 in (0, 0xFFFFFFFF))


def memory(text):
    """(base, index, scale, displacement) of "[...]" in either syntax, or a name."""
    inner = text[1:-1].replace(" ", "")
    terms = re.findall(r"[+-]?[^+-]+", inner)
    base = index = None
    scale = 1
    disp = 0
    for term in terms:
        sign = -1 if term.startswith("-") else 1
        t = term.lstrip("+-")
        if "*" in t:
            a, b = t.split("*")
            reg, s = (a, b) if a in REGS or a.startswith("r") and not a[0].isdigit() and number(a) is None else (b, a)
            index, scale = reg, int(s)
        elif t in REGS:
            if base is None:
                base = t
            else:
                index = t
        elif number(t) is not None:
            disp = (disp + sign * number(t)) & MASK
        else:
            return ("name", inner)
    return (base, index, scale, disp)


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

    def compare(self, ours, theirs, at, next_at, fn_start, label_targets):
        """Compares one instruction; collects the .L targets of ours."""
        text, comment = theirs
        if ours.startswith("db "):
            self.fail("0x%x: %s (llvm: %s)" % (at, ours, text))
            return
        text = text.replace(" ptr ", " ").replace("movabs ", "mov ")
        ow, om, oo = split_operands(ours)
        lw, lm, lo = split_operands(text)
        # LLVM names the compare predicate in the mnemonic.
        m = re.match(r"^(v?)cmp([a-z_]+)(p[sd]|s[sd])$", lm)
        if m and m.group(2) in CMP_PREDICATES:
            lm = m.group(1) + "cmp" + m.group(3)
            lo = lo + [str(CMP_PREDICATES.index(m.group(2)))]
        # String instructions: LLVM spells out their implicit operands.
        if any(":" in o for o in lo):
            lo = []
        if om in SHIFTS and len(oo) == 2 and oo[1] == "1" and len(lo) == 1:
            oo = oo[:1]
        if om == "xchg":
            oo, lo = sorted(oo), sorted(lo)
        if (ow, om) != (lw, lm) or len(oo) != len(lo):
            self.fail("0x%x: %r vs llvm %r" % (at, ours, text))
            return
        for o, l in zip(oo, lo):
            if not self.operand(o, l, at, next_at, comment, fn_start, label_targets):
                self.fail("0x%x: %r vs llvm %r (operand %r / %r)" % (at, ours, text, o, l))
                return

    def operand(self, o, l, at, next_at, comment, fn_start, label_targets):
        ow = o.split(" ")
        lw = l.split(" ")
        if ow[0] in SIZE_WORDS and "[" in o:
            if lw[0] != ow[0]:
                return False
            o, l = " ".join(ow[1:]), " ".join(lw[1:])
        elif lw[0] in SIZE_WORDS and "[" in l:
            l = " ".join(lw[1:])
        if o.startswith("["):
            if not l.startswith("["):
                return False
            mo, ml = memory(o), memory(l)
            if mo[0] == "name":
                if ml[0] != "rip" or comment is None:
                    return False
                self.name_target(mo[1], comment)
                return True
            return mo == ml
        # Branch targets.
        if o.startswith(".L") or o.startswith("$") or (number(o) is None and o not in REGS and
                                                         not re.match(r"^[xy]mm\d+$|^[re]?[a-z]{1,2}[lhwdx]?$|^r\d+[dwb]?$|^[a-z]{2,3}$", o)):
            target = number(lw[0])
            if target is None:
                return False
            if o.startswith(".L"):
                offset = int(o[2:], 16)
                label_targets.add(offset)
                return target == fn_start + offset
            if o.startswith("$"):
                return target == (at + int(o[1:].replace("+", ""), 0)) & MASK
            self.name_target(o, target)
            return True
        if number(o) is not None:
            return same_number(number(o), number(l))
        return o == l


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


def check_config(zarn, program, isa, level, extra, tmp):
    where = " ".join([os.path.basename(program), isa, level] + extra)
    r = run([zarn, "build", "--asm", "--isa", isa, level] + extra + [program])
    if r.returncode != 0:
        return ["%s: build --asm status %d: %s" % (where, r.returncode, r.stderr[-2000:])]
    listing = parse_listing(r.stdout)
    exe = os.path.join(tmp, "p.exe")
    r = run([zarn, "build", "--target", isa, level, "--tests=off", "-o", exe] + extra + [program])
    if r.returncode != 0:
        return ["%s: build status %d: %s" % (where, r.returncode, r.stderr[-2000:])]
    layout = None
    if not extra:
        r = run([zarn, "layout", "--target", isa, level] + extra + [program])
        if r.returncode != 0:
            return ["%s: layout status %d: %s" % (where, r.returncode, r.stderr[-2000:])]
        layout = [(int(a, 16), int(b, 16), n) for a, b, n in (line.split(" ", 2) for line in r.stdout.splitlines())]
    dump = run(["llvm-objdump", "-d", "-M", "intel", "--no-show-raw-insn", exe])
    heads = run(["llvm-objdump", "-h", exe])
    imports = run(["llvm-readobj", "--file-headers", "--coff-imports", exe])
    text_va = text_end = None
    for line in heads.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 4 and parts[1] == ".text":
            text_va = int(parts[3], 16)
            text_end = text_va + int(parts[2], 16)
    if text_va is None:
        return ["%s: no .text in %s" % (where, heads.stdout)]
    insns = parse_objdump(dump.stdout)
    addresses = sorted(insns)
    slots = parse_imports(imports.stdout)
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
    import bisect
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
            next_at = theirs[k + 1] if k + 1 < len(theirs) else start + size
            checker.compare(t, insns[a], a, next_at, start, label_targets)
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
        for isa, level, extra in configs:
            problems += check_config(zarn, program, isa, level, extra, tmp)
    for p in problems[:40]:
        print(p)
    print("%s: %d problems" % (os.path.basename(program), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""`build --asm --isa aarch64` of a corpus program against llvm-objdump of
the executable that `build --target linux-arm64` writes with the same level.

The code segment of the ELF (from 0x400120, the start code first) is
written word by word into an ELF object that llvm-objdump -d disassembles
at the segment's addresses. The listed functions lie after the
32 bytes of start code, each at the next multiple of 16. Per function:
  - the same instructions, after the normalising of
    a64_dis_objdump_test.py;
  - every `.L<hex>` operand is the branch's target, and `.L` label lines
    stand exactly at the targets inside the function (or at its end);
  - `bl <label>` reaches that function's start; `adrp xN, <label>` with the
    `add` after it makes that address;
  - every `rodata+N` (adrp and add) stands at the same distance from its
    address; each import name and `fpe` reach one address, after the code.
A program that the checker refuses on linux-arm64 (`// linux-arm64:
refused`) is skipped, and at -O1 one that makes NaNs on purpose
(`--nan=bits` in its eval options), which -O1 does not build.

Usage: listing_a64_objdump_test.py <zarn> <program.zr> [-O0|-O1]
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from a64_dis_objdump_test import normalise
from listing_objdump_test import parse_listing

TIME_LIMIT = 120
CODE_VADDR = 0x400120
START_CODE_BYTES = 32
MASK = (1 << 64) - 1


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=TIME_LIMIT, **kw)


def code_segment(path):
    """(vaddr, bytes) of the executable PT_LOAD segment."""
    data = open(path, "rb").read()
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for i in range(phnum):
        p_type, flags, offset, vaddr, _, filesz, _, _ = struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize)
        if p_type == 1 and flags & 1:
            return vaddr, data[offset:offset + filesz]
    return None, None


def code_object(words, path):
    """Writes the words as the .text of an AArch64 ELF relocatable object,
    with the mapping symbol `$x.0` at its start as an assembler writes it.
    Written here rather than assembled from `.inst` lines: a start of
    llvm-mc costs more than the rest of a test's reading."""
    text = b"".join(struct.pack("<I", w) for w in words)
    shstrtab = b"\0.text\0.shstrtab\0.symtab\0.strtab\0"
    strtab = b"\0$x.0\0"
    # The null symbol, then $x.0: local, in section 1, at 0.
    symtab = bytes(24) + struct.pack("<IBBHQQ", 1, 0, 0, 1, 0, 0)
    body, at = b"", []
    for chunk in (text, shstrtab, symtab, strtab):
        body += bytes(-(64 + len(body)) % 8)
        at.append(64 + len(body))
        body += chunk
    body += bytes(-(64 + len(body)) % 8)
    shoff = 64 + len(body)
    # ELF64, little-endian, relocatable, AArch64 (183); five section
    # headers, the names in section 2.
    header = b"\x7fELF\x02\x01\x01" + bytes(9)
    header += struct.pack("<HHIQQQIHHHHHH", 1, 183, 1, 0, 0, shoff, 0, 64, 0, 0, 64, 5, 2)

    def section(name, kind, flags, offset, size, link=0, info=0, align=1, entsize=0):
        return struct.pack("<IIQQQQIIQQ", name, kind, flags, 0, offset, size, link, info, align, entsize)
    # .text: PROGBITS, allocated and executable; .symtab's link is .strtab
    # and its info the index of the first global symbol (none: 2).
    sections = bytes(64) + section(1, 1, 6, at[0], len(text), align=4) + section(7, 3, 0, at[1], len(shstrtab))
    sections += section(17, 2, 0, at[2], len(symtab), link=4, info=2, align=8, entsize=24)
    sections += section(25, 3, 0, at[3], len(strtab))
    with open(path, "wb") as f:
        f.write(header + body + sections)


def objdump_words(vaddr, segment, tmp):
    """{address: text} from the code at CODE_VADDR to the segment's end."""
    start = CODE_VADDR - vaddr
    words = [struct.unpack_from("<I", segment, o)[0] for o in range(start, len(segment) - 3, 4)]
    obj = os.path.join(tmp, "code.o")
    code_object(words, obj)
    r = run(["llvm-objdump", "-d", "--no-show-raw-insn", "--adjust-vma=0x%x" % CODE_VADDR, obj])
    if r.returncode != 0 or r.stderr:
        raise RuntimeError("llvm-objdump refused the code object: %s" % r.stderr)
    out = {}
    for line in r.stdout.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+(.*)$", line)
        if m:
            out[int(m.group(1), 16)] = m.group(2).split("//")[0].strip()
    return out


def last_word(text):
    return text.rsplit(" ", 1)[-1]


def target_of(text):
    """The address llvm-objdump prints last (branches, adrp), or None."""
    m = re.search(r"\b0x([0-9a-f]+)(?: <[^>]*>)?$", text)
    return int(m.group(1), 16) if m else None


class Checker:
    def __init__(self, where, starts):
        self.where = where
        self.starts = starts
        self.bases = {}
        self.names = {}
        self.problems = []

    def fail(self, text):
        self.problems.append("%s: %s" % (self.where, text))

    def same(self, key, value, what):
        first = self.bases.setdefault(key, value)
        if first != value:
            self.fail("%s: 0x%x, before 0x%x" % (what, value, first))

    def named(self, name, address, at, following):
        """A name in place of the target of a BL or an ADRP at `at`."""
        if name in self.starts:
            want = self.starts[name]
            if following is not None:
                address = following
            elif address != want:
                address &= ~0xFFF
                want &= ~0xFFF
            if address != want:
                self.fail("0x%x: %s reaches 0x%x, not its start 0x%x" % (at, name, address, want))
            return
        m = re.match(r"^rodata\+(\d+)$", name)
        if m:
            if following is not None:
                self.same("rodata", (following - int(m.group(1))) & MASK, "0x%x: %s" % (at, name))
            return
        # Imports and the arithmetic-fault routine: one address per name,
        # after the program's functions.
        self.same("name " + name, address, "0x%x: %s" % (at, name))
        if address < self.code_end:
            self.fail("0x%x: %s reaches 0x%x, inside the functions" % (at, name, address))


def following_add(theirs, at, text):
    """The address an ADRP and the ADD after it make, or None."""
    m = re.match(r"adrp\s+(x\d+), 0x([0-9a-f]+)", text)
    nxt = theirs.get(at + 4, "")
    n = re.match(r"add\s+(x\d+), (x\d+), #(0x[0-9a-f]+|\d+)$", nxt)
    if not m or not n or n.group(1) != m.group(1) or n.group(2) != m.group(1):
        return None
    return int(m.group(2), 16) + int(n.group(3), 0)


def check(zarn, program, level, tmp):
    where = "%s %s" % (os.path.basename(program), level)
    r = run([zarn, "build", "--asm", "--isa", "aarch64", level, program])
    if r.returncode != 0:
        return ["%s: build --asm status %d: %s" % (where, r.returncode, r.stderr[-2000:])]
    listing = parse_listing(r.stdout)
    exe = os.path.join(tmp, "p")
    r = run([zarn, "build", "--target", "linux-arm64", level, "--tests=off", "-o", exe, program])
    if r.returncode != 0:
        return ["%s: build status %d: %s" % (where, r.returncode, r.stderr[-2000:])]
    vaddr, segment = code_segment(exe)
    if segment is None:
        return ["%s: no executable segment" % where]
    theirs = objdump_words(vaddr, segment, tmp)
    starts = {}
    at = CODE_VADDR + START_CODE_BYTES
    for label, lines in listing:
        starts[label] = at
        at = (at + 4 * sum(1 for kind, _ in lines if kind == "insn") + 15) & ~15
    checker = Checker(where, starts)
    checker.code_end = at
    for label, lines in listing:
        start = starts[label]
        pc = start
        size = 4 * sum(1 for kind, _ in lines if kind == "insn")
        label_lines = []
        label_targets = set()
        named_page = None
        for kind, text in lines:
            if kind == "label":
                label_lines.append(text)
                if text != pc - start:
                    checker.fail("%s: label .L%x stands at offset 0x%x" % (label, text, pc - start))
                continue
            other = theirs.get(pc, "<missing>")
            word = last_word(text)
            ours = text
            if word.startswith(".L"):
                offset = int(word[2:], 16)
                label_targets.add(offset)
                ours = text[:len(text) - len(word)] + "0x%x" % (start + offset)
            elif not word.startswith("0x") and (text.startswith("bl ") or text.startswith("adrp ")):
                address = target_of(other)
                if address is None:
                    checker.fail("0x%x: %s, llvm-objdump %r" % (pc, text, other))
                else:
                    checker.named(word, address, pc, following_add(theirs, pc, other) if text.startswith("adrp")
                                  else None)
                    ours = text[:len(text) - len(word)] + "0x%x" % address
            m = re.match(r"add (x\d+), (x\d+), #0x0$", text)
            if m and named_page == m.group(1) == m.group(2):
                ours = re.sub(r"#\S+$", "#0", ours)
                other = re.sub(r"#\S+$", "#0", other.split("//")[0].strip())
            m = re.match(r"adrp (x\d+), ([^0].*)$", text)
            named_page = m.group(1) if m else None
            if normalise(ours, pc, False) != normalise(other, pc, True):
                checker.fail("%s+0x%x: zarn %r, llvm-objdump %r" % (label, pc - start, text, other))
            pc += 4
        want = sorted(x for x in label_targets if 0 <= x <= size)
        if sorted(label_lines) != want:
            checker.fail("%s: label lines %s, branch targets %s" % (label, sorted(label_lines), want))
        if len(checker.problems) > 20:
            break
    return checker.problems


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    zarn = os.path.abspath(sys.argv[1])
    program = os.path.abspath(sys.argv[2])
    level = sys.argv[3] if len(sys.argv) > 3 else "-O0"
    if shutil.which("llvm-objdump") is None:
        print("skipped: llvm-objdump is not installed")
        return 77
    with open(program) as f:
        source = f.read()
    if re.search(r"^// linux-arm64: refused", source, re.M):
        print("skipped: %s is refused on linux-arm64" % os.path.basename(program))
        return 0
    # A program that makes NaNs on purpose stops compile-time evaluation at
    # -O1, so it is not built there (as in the corpus runs).
    m = re.search(r"^// eval-options: (.+)$", source, re.M)
    if level == "-O1" and m and "--nan=bits" in m.group(1).split():
        print("skipped: %s makes NaNs, which -O1 does not build" % os.path.basename(program))
        return 0
    with tempfile.TemporaryDirectory() as tmp:
        problems = check(zarn, program, level, tmp)
    for p in problems[:40]:
        print(p)
    print("%s: %d problems" % (os.path.basename(program), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The x86-64 decoder against llvm-objdump on every line of its opcode tables.

tests/tools/x64_decode_table generates encodings from every filled slot of
the opcode index in all their forms (register and memory operands, SIB,
disp8 and disp32, RIP-relative, REX, 66, rep, VEX C5 and C4) and decodes
each. The encodings are assembled as bytes, each under a symbol of its own,
and llvm-objdump -d -M intel disassembles them. For every encoding LLVM
must see one instruction of the same length, and the texts must agree after
normalising the format (tests/x86_text.py); the decoder must decode it.

Usage: decode_table_test.py <x64_decode_table>
"""
import os
import shutil
import subprocess
import sys
import tempfile

from x86_text import MASK, compare_insn, parse_objdump


def main():
    for tool in ("llvm-mc", "llvm-objdump"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return 77
    r = subprocess.run([sys.argv[1]], capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        print("x64_decode_table failed: %s" % r.stderr)
        return 1
    rows = []
    for line in r.stdout.splitlines():
        hexbytes, length, bad, text = line.split(" ", 3)
        rows.append((bytes.fromhex(hexbytes), int(length), int(bad), text))
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "t.s")
        obj = os.path.join(tmp, "t.o")
        with open(source, "w") as f:
            f.write(".text\n")
            for i, (b, _, _, _) in enumerate(rows):
                f.write("e%d: .byte %s\n" % (i, ",".join(str(x) for x in b)))
        a = subprocess.run(["llvm-mc", "-filetype=obj", "-triple=x86_64", source, "-o", obj],
                           capture_output=True, text=True, timeout=300)
        if a.returncode != 0:
            print("llvm-mc failed: %s" % a.stderr[:2000])
            return 1
        d = subprocess.run(["llvm-objdump", "-d", "-M", "intel", "--no-show-raw-insn", obj],
                           capture_output=True, text=True, timeout=300)
    insns, symbols = parse_objdump(d.stdout)
    starts = {name: address for address, name in symbols.items()}
    addresses = sorted(insns)
    by_symbol = {}
    current = None
    for address in addresses:
        if address in symbols:
            current = symbols[address]
        by_symbol.setdefault(current, []).append(address)
    problems = []
    for i, (b, length, bad, text) in enumerate(rows):
        name = "e%d" % i
        at = starts.get(name)
        theirs = by_symbol.get(name, [])
        where = "%s (%s)" % (b.hex(" "), text)
        if bad or length != len(b):
            problems.append("%s: the decoder took %d of %d bytes%s" % (where, length, len(b), ", bad" if bad else ""))
            continue
        if at is None or len(theirs) != 1:
            problems.append("%s: llvm-objdump sees %s" % (where, [insns[x][0] for x in theirs]))
            continue
        their_text, comment = insns[theirs[0]]
        if "<unknown>" in their_text or "(bad)" in their_text:
            problems.append("%s: llvm-objdump cannot decode it" % where)
            continue

        def resolve(operand, address):
            if operand.startswith(".L"):
                return address == at + int(operand[2:], 16)
            if operand.startswith("$"):
                return address == (at + int(operand[1:], 0)) & MASK
            return False
        problem = compare_insn(text, their_text, comment, resolve)
        if problem:
            problems.append("%s: %s" % (where, problem))
    # The first few of each mnemonic.
    shown = {}
    for p in problems:
        key = p.split("(", 1)[-1].split(" ", 1)[0]
        shown[key] = shown.get(key, 0) + 1
        if shown[key] <= 3:
            print(p)
    print("%d encodings, %d disagree" % (len(rows), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

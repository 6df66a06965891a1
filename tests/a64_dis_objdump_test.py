#!/usr/bin/env python3
"""The AArch64 disassembler against llvm-objdump -d.

Words are drawn inside every class's selection test (the class bits fixed,
the others random), uniformly at random, and all 256 fmov immediates, from a
fixed seed. llvm-mc assembles them (.inst) into an object at address 0 and
llvm-objdump disassembles it; the test tool prints zarn's text of each word
at the same address. Every word zarn decodes (not a ".word" line) must be the
same instruction to llvm-objdump after normalising:
  - number bases (#0x10 = #16), and mov immediates taken modulo the register
    width (LLVM prints movn results as negative numbers);
  - the condition names hs/lo (zarn prints cs/cc);
  - branch, literal and adr targets (LLVM prints adr relative to the word
    and the others with a "<symbol+offset>" note);
  - LLVM's mov aliases of umov and of the vector orr with equal sources.
The one exception: the three-same sizes that the architecture reserves
(urhadd v0.2d, sqrdmulh v0.16b, ...), which zarn prints as such and LLVM
does not decode.

Usage: a64_dis_objdump_test.py <a64_dis_words tool> [<words per class> <uniform words>]
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

# (name, mask, value) of each class's selection test; a word is drawn as
# value | (random & ~mask).
CLASSES = [
    ("addsub_imm", 0x1F000000, 0x11000000),
    ("addsub_shifted", 0x1F200000, 0x0B000000),
    ("addsub_extended", 0x1F200000, 0x0B200000),
    ("logical_shifted", 0x1F000000, 0x0A000000),
    ("logical_imm", 0x1F800000, 0x12000000),
    ("move_wide", 0x1F800000, 0x12800000),
    ("sbfm", 0x7F800000, 0x13000000),
    ("ubfm", 0x7F800000, 0x53000000),
    ("smulh", 0xFFE0FC00, 0x9B407C00),
    ("umulh", 0xFFE0FC00, 0x9BC07C00),
    ("madd", 0x7FE00000, 0x1B000000),
    ("dp2", 0x7FE00000, 0x1AC00000),
    ("cond_select", 0x3FE00800, 0x1A800000),
    ("dp1", 0x7FFF0000, 0x5AC00000),
    ("ldst_reg", 0x38000000, 0x38000000),
    ("ldst_reg_unsigned", 0x3B000000, 0x39000000),
    ("ldst_reg_register", 0x3B200C00, 0x38200800),
    ("ldr_literal", 0x3B000000, 0x18000000),
    ("ldst_pair", 0x3A000000, 0x28000000),
    ("b_bl", 0x7C000000, 0x14000000),
    ("b_cond", 0xFF000010, 0x54000000),
    ("cbz", 0x7E000000, 0x34000000),
    ("tbz", 0x7E000000, 0x36000000),
    ("br", 0xFFFFFC1F, 0xD61F0000),
    ("blr", 0xFFFFFC1F, 0xD63F0000),
    ("ret", 0xFFFFFC1F, 0xD65F0000),
    ("brk", 0xFFE0001F, 0xD4200000),
    ("udf", 0xFFFF0000, 0x00000000),
    ("adr", 0x1F000000, 0x10000000),
    ("fp_dp2", 0xFF200C00, 0x1E200800),
    ("fmadd", 0xFF208000, 0x1F000000),
    ("fp_dp1", 0xFF207C00, 0x1E204000),
    ("fp_compare", 0xFF20FC00, 0x1E202000),
    ("fp_cond_select", 0xFF200C00, 0x1E200C00),
    ("fp_int_convert", 0x7F20FC00, 0x1E200000),
    ("fp_imm", 0xFF201FE0, 0x1E201000),
    ("simd_three_same", 0xDF200400, 0x4E200400),
    ("simd_two_misc", 0xDF3E0C00, 0x4E200800),
    ("simd_sqxtn", 0x9F3E0C00, 0x0E200800),
    ("simd_mull", 0x9F20FC00, 0x0E20C000),
    ("simd_uzp2", 0xFF20FC00, 0x4E005800),
    ("simd_tbl", 0xBFE0FC00, 0x0E000000),
    ("simd_addv", 0xDF3E0C00, 0x4E300800),
    ("simd_shift_imm", 0xDF800400, 0x4F000400),
    ("simd_dup_gpr", 0xFFE0FC00, 0x4E000C00),
    ("simd_dup_elem", 0xFFE0FC00, 0x4E000400),
    ("simd_umov", 0xBFE0FC00, 0x0E003C00),
    ("ldst_q_unsigned", 0xFF800000, 0x3D800000),
    ("ldst_q_unscaled", 0xFFA00C00, 0x3C800000),
    ("ldst_q_register", 0xFFA0FC00, 0x3CA06800),
]
FIXED_WORDS = [0xD503201F, 0xD4000001, 0xD65F03C0]

NUMBER = re.compile(r"#(-?)(0x[0-9a-f]+|\d+)(?![\d.])")
CONDITION_ALIASES = {"hs": "cs", "lo": "cc"}
THREE_SAME = (0xDF200400, 0x4E200400)


def words(per_class, uniform, seed=20261215):
    rng = random.Random(seed)
    out = list(FIXED_WORDS)
    for _, mask, value in CLASSES:
        out += [value | (rng.getrandbits(32) & ~mask & 0xFFFFFFFF) for _ in range(per_class)]
    out += [rng.getrandbits(32) for _ in range(uniform)]
    out += [0x1E601000 | (i << 13) for i in range(256)] + [0x1E201000 | (i << 13) | i % 32 for i in range(256)]
    return out


def objdump_texts(ws, tmp):
    """The text llvm-objdump gives each word ("<unknown>" when none)."""
    src = os.path.join(tmp, "w.s")
    obj = os.path.join(tmp, "w.o")
    with open(src, "w") as f:
        f.write("".join(".inst 0x%08x\n" % w for w in ws))
    subprocess.run(["llvm-mc", "-triple=aarch64", "-filetype=obj", src, "-o", obj], check=True)
    r = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn", obj], capture_output=True, text=True, check=True)
    texts = {}
    for line in r.stdout.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+(.*)$", line)
        if m:
            # LLVM's "// =<value>" notes after shifted immediates.
            texts[int(m.group(1), 16)] = m.group(2).split("//")[0].strip()
    return [texts.get(4 * i, "<missing>") for i in range(len(ws))]


def split(text):
    parts = text.replace("\t", " ").split(" ", 1)
    return parts[0], (parts[1].strip() if len(parts) > 1 else "")


def number(m):
    v = int(m.group(2), 0)
    return "#%d" % (-v if m.group(1) else v)


def normalise(text, pc, llvm):
    mnemonic, ops = split(text)
    # LLVM's "<$x.0+0x48>" notes after addresses.
    ops = re.sub(r"\s*<[^>]*>", "", ops)
    if llvm and mnemonic == "adr":
        m = re.match(r"(\w+), #(-?\d+)$", ops)
        if m:
            ops = "%s, 0x%x" % (m.group(1), (pc + int(m.group(2))) % 2**64)
    ops = NUMBER.sub(number, ops)
    ops = ops.replace("{ ", "{").replace(" }", "}")
    # Targets (bare hexadecimal addresses) in one base.
    ops = re.sub(r"(?<![#\w])0x([0-9a-f]+)", lambda m: str(int(m.group(1), 16)), ops)
    mnemonic = re.sub(r"\.(hs|lo)$", lambda m: "." + CONDITION_ALIASES[m.group(1)], mnemonic)
    ops = re.sub(r"\b(hs|lo)$", lambda m: CONDITION_ALIASES[m.group(1)], ops)
    if mnemonic == "mov":
        m = re.match(r"([wx])(\w+), #(-?\d+)$", ops)
        if m:
            width = 64 if m.group(1) == "x" else 32
            ops = "%s%s, #%d" % (m.group(1), m.group(2), int(m.group(3)) % 2**width)
        m = re.match(r"(v\d+\.16b), (v\d+\.16b)$", ops)
        if m:
            mnemonic, ops = "orr", "%s, %s, %s" % (m.group(1), m.group(2), m.group(2))
        if re.match(r"[wx]\w+, v\d+\.[bhsd]\[\d+\]$", ops):
            mnemonic = "umov"
    return mnemonic + (" " + ops if ops else "")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for tool in ("llvm-mc", "llvm-objdump"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            sys.exit(77)
    per_class = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    uniform = int(sys.argv[3]) if len(sys.argv) > 3 else 60000
    ws = words(per_class, uniform)
    with tempfile.TemporaryDirectory() as tmp:
        theirs = objdump_texts(ws, tmp)
    r = subprocess.run([sys.argv[1]], input="".join("%08x\n" % w for w in ws), capture_output=True, text=True,
                       check=True)
    ours = r.stdout.splitlines()
    assert len(ours) == len(ws), "the tool printed %d lines for %d words" % (len(ours), len(ws))
    failures = []
    decoded = 0
    for i, (w, a, b) in enumerate(zip(ws, ours, theirs)):
        if a.startswith(".word "):
            continue
        decoded += 1
        if b == "<unknown>" and (w & THREE_SAME[0]) == THREE_SAME[1]:
            continue
        if normalise(a, 4 * i, False) != normalise(b, 4 * i, True):
            failures.append("%08x at 0x%x: zarn %r, llvm-objdump %r" % (w, 4 * i, a, b))
    seen = set()
    for f in failures:
        key = f.split("zarn '")[1].split(" ")[0]
        if key in seen:
            continue
        seen.add(key)
        print(f)
        print(f)
    print("%d words, %d decoded by zarn, %d differ" % (len(ws), decoded, len(failures)))
    # Most drawn words fall in the chosen set; a collapse of the decoder to
    # ".word" lines must not pass.
    if decoded < len(ws) // 4:
        print("too few words decoded")
        sys.exit(1)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

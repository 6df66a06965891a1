"""Comparing the decoder's instruction text with llvm-objdump -d -M intel.

The two spell the same instruction differently: LLVM writes "ptr" after
size words, blanks around the signs of a memory operand, numbers in either
base, the scale before the index ("4*rcx"), branch targets as addresses,
compare predicates inside the mnemonic ("cmpltps"), the implicit operands of
string instructions, and no ", 1" after a shift by one; it may also print a
prefix on a line of its own. compare_insn normalises both and compares them
operand by operand; names, labels and branch targets go to a resolver.
"""
import re

MASK = (1 << 64) - 1
SIZE_WORDS = ("byte", "word", "dword", "qword", "xmmword", "ymmword")
SHIFTS = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sal", "sar"}
LONE_PREFIXES = {"lock", "rep", "repne", "repe", "data16", "addr32"}
CMP_PREDICATES = ["eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord", "eq_uq", "nge", "ngt", "false", "neq_oq",
                  "ge", "gt", "true", "eq_os", "lt_oq", "le_oq", "unord_s", "neq_us", "nlt_uq", "nle_uq", "ord_s",
                  "eq_us", "nge_uq", "ngt_uq", "false_os", "neq_os", "ge_oq", "gt_oq", "true_us"]
REG64 = "rax rcx rdx rbx rsp rbp rsi rdi r8 r9 r10 r11 r12 r13 r14 r15".split()
REGISTERS = set(REG64 + ["rip"] +
                "eax ecx edx ebx esp ebp esi edi ax cx dx bx sp bp si di al cl dl bl ah ch dh bh spl bpl sil dil"
                .split() +
                ["r%d%s" % (n, s) for n in range(8, 16) for s in ("d", "w", "b")] +
                ["%smm%d" % (k, n) for k in "xy" for n in range(16)])


def parse_objdump(text):
    """({address: (text, comment address or None)}, {address: symbol}) of
    llvm-objdump -d output, a prefix on a line of its own joined to the
    instruction after it."""
    insns = {}
    symbols = {}
    for line in text.splitlines():
        s = re.match(r"^([0-9a-f]+) <([^>]+)>:$", line)
        if s:
            symbols[int(s.group(1), 16)] = s.group(2)
            continue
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
    return merged, symbols


def split_operands(text):
    """(prefix words, mnemonic, operands)."""
    parts = text.split(" ", 1)
    mnemonic = parts[0]
    words = []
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


def fits(v, bits):
    """v (a 64-bit word) is a value of that many bits, signed or not."""
    signed = v - (1 << 64) if v >> 63 else v
    return -(1 << (bits - 1)) <= signed < (1 << bits)


def same_number(a, b):
    """Equal as 64-bit words, or as 8-, 16- or 32-bit ones: LLVM prints some
    immediates signed where the decoder prints them unsigned, and the other
    way round."""
    if a is None or b is None:
        return False
    if a == b:
        return True
    return any((a - b) % (1 << bits) == 0 and fits(a, bits) and fits(b, bits) for bits in (8, 16, 32))


def memory(text):
    """(base, index, scale, displacement) of "[...]" in either spelling, or
    ("name", text) for a name."""
    inner = text[1:-1].replace(" ", "")
    base = index = None
    scale = 1
    disp = 0
    for term in re.findall(r"[+-]?[^+-]+", inner):
        sign = -1 if term.startswith("-") else 1
        t = term.lstrip("+-")
        if "*" in t:
            a, b = t.split("*")
            index, scale = (a, int(b)) if a in REGISTERS else (b, int(a))
        elif t in REGISTERS:
            if base is None:
                base = t
            else:
                index = t
        elif number(t) is not None:
            disp = (disp + sign * number(t)) & MASK
        else:
            return ("name", inner)
    return (base, index, scale, disp)


def normalise(ours, theirs):
    """Both texts as (prefix words, mnemonic, operands), LLVM's spellings
    mapped onto the decoder's."""
    theirs = theirs.replace(" ptr ", " ").replace("movabs ", "mov ")
    ow, om, oo = split_operands(ours)
    lw, lm, lo = split_operands(theirs)
    m = re.match(r"^(v?)cmp([a-z_]+)(p[sd]|s[sd])$", lm)
    if m and m.group(2) in CMP_PREDICATES:
        lm = m.group(1) + "cmp" + m.group(3)
        lo = lo + [str(CMP_PREDICATES.index(m.group(2)))]
    # String instructions: LLVM spells out their segment-qualified operands.
    if any(":" in o for o in lo):
        lo = []
    if om in SHIFTS and len(oo) == 2 and oo[1] == "1" and len(lo) == 1:
        oo = oo[:1]
    # LLVM may give the two operands of xchg in the other order.
    if om == "xchg" and len(oo) == 2 and len(lo) == 2:
        if ("[" in oo[0]) != ("[" in lo[0]) or ("[" not in oo[0] + oo[1] and oo == lo[::-1]):
            lo = [lo[1], lo[0]]
    return (ow, om, oo), (lw, lm, lo)


def compare_insn(ours, theirs, comment, resolve):
    """None when the texts agree, else a description. resolve(operand,
    address) judges a named operand or branch target of ours that LLVM shows
    as an address (the comment's address for a rip-relative one)."""
    if ours.startswith("db "):
        return "%r where llvm has %r" % (ours, theirs)
    (ow, om, oo), (lw, lm, lo) = normalise(ours, theirs)
    if (ow, om) != (lw, lm) or len(oo) != len(lo):
        return "%r vs llvm %r" % (ours, theirs)
    for o, l in zip(oo, lo):
        if not same_operand(o, l, comment, resolve):
            return "%r vs llvm %r (operand %r / %r)" % (ours, theirs, o, l)
    return None


def same_operand(o, l, comment, resolve):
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
            return ml[0] == "rip" and comment is not None and resolve(mo[1], comment)
        return mo == ml
    if o in REGISTERS or l in REGISTERS:
        return o == l
    if number(o) is not None:
        return same_number(number(o), number(l))
    # A label, "$+n" or a name: LLVM shows the target address.
    target = number(lw[0])
    return target is not None and resolve(o, target)

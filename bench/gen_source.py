#!/usr/bin/python3
"""Writes a large, valid .zr source file for the front-end benchmarks.

    gen_source.py <out.zr> [size in MiB, default 10] [seed, default 1]

The text is a realistic mix of top-level declarations (uses, constants,
records, unions, enums, functions with contract lines) and function bodies
with locals, assignments, control flow, calls, field and index chains, and
literals of every kind. Every declaration is well formed, so
`zarn parse` reports no errors and `bench-lex` / `bench-parse` measure the
common path. The output is deterministic for a given seed.
"""
import random
import sys

TYPES = ["i32", "u8", "u32", "i64", "u64", "usz", "f32", "f64", "bool"]
NAMES = ["count", "total", "index", "value", "left", "right", "node", "limit",
         "offset", "width", "height", "state", "key", "hash", "step", "acc"]
FIELDS = ["x", "y", "len", "cap", "data", "next", "kind", "flags"]
FUNCS = ["update", "scan", "reduce", "emit", "lookup", "insert", "measure",
         "compare", "advance", "merge"]
BINOPS = ["+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"]
CMPOPS = ["==", "!=", "<", "<=", ">", ">="]
ASSIGNOPS = ["=", "+=", "-=", "*=", "|=", "&=", "^=", "<<=", ">>="]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.out = []
        self.size = 0
        self.counted = 0
        self.serial = 0
        self.records = []
        self.enums = []

    def emit(self, line):
        self.out.append(line)

    def count_size(self):
        # Lines may be extended after they were emitted; count them once the
        # declaration is complete.
        self.size += sum(len(line) + 1 for line in self.out[self.counted:])
        self.counted = len(self.out)

    def name(self):
        return self.r.choice(NAMES)

    def fresh(self, base):
        self.serial += 1
        return "%s_%d" % (base, self.serial)

    def literal(self):
        k = self.r.randrange(10)
        if k < 4:
            return str(self.r.randrange(1000))
        if k == 4:
            return "0x%X" % self.r.randrange(1 << 16)
        if k == 5:
            return "0b" + "".join(self.r.choice("01") for _ in range(8))
        if k == 6:
            return "%d.%de-%d" % (self.r.randrange(100), self.r.randrange(100), self.r.randrange(9))
        if k == 7:
            return "1_000_%03d" % self.r.randrange(1000)
        if k == 8:
            return self.r.choice(["true", "false", "'a'", "'\\n'"])
        return "%d.%d" % (self.r.randrange(100), self.r.randrange(10))

    def operand(self, depth):
        k = self.r.randrange(12)
        if k < 4 or depth > 2:
            return self.name() if k % 2 else self.literal()
        if k < 6:
            return "%s.%s" % (self.name(), self.r.choice(FIELDS))
        if k < 8:
            return "%s[%s]" % (self.name(), self.expr(depth + 1))
        if k < 10:
            args = ", ".join(self.expr(depth + 1) for _ in range(self.r.randrange(4)))
            return "%s(%s)" % (self.r.choice(FUNCS), args)
        if k == 10:
            return "(%s)" % self.expr(depth + 1)
        return self.r.choice(["-", "!", "~"]) + self.name()

    def expr(self, depth=0):
        e = self.operand(depth)
        for _ in range(self.r.randrange(3)):
            e = "%s %s %s" % (e, self.r.choice(BINOPS), self.operand(depth))
        return e

    def cond(self):
        c = "%s %s %s" % (self.expr(1), self.r.choice(CMPOPS), self.expr(1))
        if self.r.randrange(3) == 0:
            c = "%s && %s %s %s" % (c, self.name(), self.r.choice(CMPOPS), self.literal())
        return c

    def type_(self):
        k = self.r.randrange(10)
        base = self.r.choice(TYPES + self.records[-4:]) if self.records else self.r.choice(TYPES)
        if k < 6:
            return base
        if k == 6:
            return "*" + base
        if k == 7:
            return "[]" + base
        if k == 8:
            return "[%d]%s" % (self.r.randrange(1, 64), base)
        return "*[]" + base

    def open_block(self, head, indent, depth):
        self.out.append(indent + head + " ")
        self.block_inline(indent, depth)

    def block_inline(self, indent, depth):
        # The "{" continues the last line.
        self.out[-1] += "{"
        n = self.r.randrange(2, 6) if depth < 3 else self.r.randrange(1, 3)
        for _ in range(n):
            self.stmt(indent + "    ", depth + 1)
        self.emit(indent + "}")

    def stmt(self, ind, depth):
        k = self.r.randrange(20)
        if depth >= 4 and k >= 11:
            k = self.r.randrange(11)
        if k < 3:
            self.emit("%s%s %s = %s;" % (ind, self.type_(), self.name(), self.expr()))
        elif k < 5:
            self.emit("%s%s := %s;" % (ind, self.fresh(self.name()), self.expr()))
        elif k < 7:
            place = self.r.choice([self.name(), "%s.%s" % (self.name(), self.r.choice(FIELDS)),
                                   "%s[%s]" % (self.name(), self.expr(2))])
            self.emit("%s%s %s %s;" % (ind, place, self.r.choice(ASSIGNOPS), self.expr()))
        elif k < 9:
            args = ", ".join(self.expr(1) for _ in range(self.r.randrange(4)))
            if self.r.randrange(4) == 0:
                args = ("wr " + self.name()) + (", " + args if args else "")
            self.emit("%s%s(%s);" % (ind, self.r.choice(FUNCS), args))
        elif k == 9:
            self.emit("%sret %s;" % (ind, self.expr()))
        elif k == 10:
            self.emit("%s%s :: %s;" % (ind, self.fresh("K"), self.literal()))
        elif k < 13:
            self.open_block("if %s" % self.cond(), ind, depth)
            if self.r.randrange(2):
                self.out[-1] += " elif %s " % self.cond()
                self.block_inline(ind, depth)
            if self.r.randrange(2):
                self.out[-1] += " else "
                self.block_inline(ind, depth)
        elif k == 13:
            v = self.fresh("i")
            self.open_block("for %s in 0..%s" % (v, self.expr(2)), ind, depth)
        elif k == 14:
            self.open_block("for %s" % self.cond(), ind, depth)
        elif k == 15:
            self.open_block("for @max(%d)" % self.r.randrange(1, 100), ind, depth)
        elif k == 16:
            self.emit("%smatch %s {" % (ind, self.name()))
            for _ in range(self.r.randrange(1, 4)):
                pats = ", ".join(str(self.r.randrange(50)) for _ in range(self.r.randrange(1, 3)))
                self.open_block(pats, ind + "    ", depth + 1)
            self.open_block("else", ind + "    ", depth + 1)
            self.emit(ind + "}")
        elif k == 17:
            self.emit("%sdefer %s(%s);" % (ind, self.r.choice(FUNCS), self.name()))
        elif k == 18:
            a, b = self.fresh("a"), self.fresh("b")
            self.emit('%s%s, %s := %s(%s, "%s\\n");' % (ind, a, b, self.r.choice(FUNCS), self.name(),
                                                        self.r.choice(NAMES)))
        else:
            self.emit("%sbrk;" % ind if self.r.randrange(2) else "%snxt;" % ind)

    def function(self):
        name = self.fresh(self.r.choice(FUNCS))
        params = []
        for _ in range(self.r.randrange(4)):
            mode = self.r.choice(["", "", "wr ", "out "])
            params.append("%s%s %s" % (mode, self.type_(), self.fresh("p")))
        head = "%s%s %s(%s)" % (self.r.choice(["", "", "pub "]), self.r.choice(TYPES), name,
                                ", ".join(params))
        if self.r.randrange(8) == 0:
            self.emit("@inline")
        if self.r.randrange(5) == 0 and not params:
            self.emit(head)
            self.emit("    assume %s;" % self.cond())
            self.emit("    test() == %s;" % self.literal())
            self.out.append("")
        else:
            self.out.append(head + " ")
        self.block_inline("", 0)
        self.emit("")

    def record(self):
        name = self.fresh("Rec")
        kw = "union" if self.r.randrange(6) == 0 else "rec"
        self.emit("%s %s {" % (kw, name))
        for f in self.r.sample(FIELDS, self.r.randrange(1, 5)):
            self.emit("    %s %s;" % (self.type_(), f))
        self.emit("}")
        self.emit("")
        self.records.append(name)

    def enum(self):
        name = self.fresh("Kind")
        vs = ", ".join(self.fresh("V") for _ in range(self.r.randrange(2, 7)))
        self.emit("enum %s { %s, }" % (name, vs))
        self.emit("")

    def run(self, target):
        self.emit("// generated front-end benchmark source")
        for m in ["io", "mem", "fmt"]:
            self.emit("use %s;" % m)
        self.emit("")
        self.count_size()
        while self.size < target:
            k = self.r.randrange(20)
            if k < 2:
                self.record()
            elif k == 2:
                self.enum()
            elif k == 3:
                self.emit("%s%s :: %s;" % (self.r.choice(["", "pub "]), self.fresh("LIMIT"), self.expr(2)))
            elif k == 4:
                self.emit("ext %s %s(i32 fd, *u8 p, usz n);" % (self.r.choice(TYPES), self.fresh("sys")))
            elif k == 5:
                self.out.append('test "%s" ' % self.fresh("case"))
                self.block_inline("", 0)
                self.emit("")
            else:
                self.function()
            self.count_size()
        return "\n".join(self.out) + "\n"


def main():
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    mib = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    text = Gen(seed).run(int(mib * 1024 * 1024))
    with open(sys.argv[1], "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

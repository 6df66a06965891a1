#!/usr/bin/python3
"""Writes a C file of the same size and line density as a given .zr file.

    gen_c_twin.py <in.zr> <out.c> [seed, default 1]

The C compiler benchmarks in bench/front_speed.sh compare our front end with
C compilers on this file, so it is meant to look like ordinary C code: a few
system-style declarations written out (no #include, so no header is read),
structs and enums, constants, globals, and functions with parameters,
locals, assignments, arithmetic, if/else chains, for and while loops,
switch statements, calls to earlier functions, field and index chains and
string literals. It compiles without warnings that matter with `tcc -c` and
`gcc -O0 -c`.

Locals, parameters and fields are named as the .zr generator names its
locals (a plain word, numbered only where the word is already visible), so
the file has about as many distinct identifiers as its .zr twin: a file
with a fresh name for every variable makes a C compiler's symbol table,
not its parser, the cost being compared.

The output has the byte count of the input (plus at most one function) and its bytes per
line within 2%: every statement is chosen with its length in mind, long
forms while the file runs below the input's density, short ones while it
runs above. The output is deterministic for a given seed.
"""
import random
import sys

INT_TYPES = ["int", "int", "int", "unsigned", "unsigned", "long", "unsigned long",
             "size_t", "size_t", "unsigned char", "short", "unsigned short"]
WORDS = ["count", "total", "index", "offset", "value", "delta", "limit", "size",
         "hash", "pos", "acc", "key", "mask", "node", "prev", "next", "score",
         "depth", "width", "height", "step", "base", "flag", "tmp"]
TEXTS = ["alpha", "warning", "value", "done", "delta", "ready", "start", "stop"]


class Writer:
    def __init__(self, rng, target_bytes, target_lines):
        self.rng = rng
        self.parts = []
        self.bytes = 0
        self.lines = 0
        self.target_bytes = target_bytes
        self.density = target_bytes / max(target_lines, 1)

    def line(self, indent, text):
        s = "    " * indent + text + "\n"
        self.parts.append(s)
        self.bytes += len(s)
        self.lines += 1

    def want_long(self):
        """True while the lines written so far are shorter than the input's."""
        return self.bytes < self.density * (self.lines + 1)

    def done(self):
        return self.bytes >= self.target_bytes


class Gen:
    def __init__(self, w, rng):
        self.w = w
        self.rng = rng
        self.structs = []  # (name, [(field, type)])
        self.funcs = []  # (name, [param types], returns int)
        self.consts = []
        self.counter = 0
        # The names declared in each enclosing block that are not in the
        # expression names (struct locals), innermost last.
        self.scopes = []

    def fresh(self, base):
        self.counter += 1
        return "%s_%d" % (base, self.counter)

    def local(self, base, names, declare=True):
        """A local, parameter or loop variable named as people name them:
        the plain word, with a number only where that word is already visible
        (as the .zr generator names its locals), so the file has about as many
        distinct identifiers as the .zr program it stands beside."""
        taken = set(names)
        for scope in self.scopes:
            taken |= scope
        name = base
        while name in taken:
            name = self.fresh(base)
        if declare and self.scopes:
            self.scopes[-1].add(name)
        return name

    def number(self):
        r = self.rng.random()
        if r < 0.6:
            return str(self.rng.randint(0, 999))
        if r < 0.8:
            return "0x%X" % self.rng.randint(0, 0xFFFF)
        if r < 0.9 and self.consts:
            return self.rng.choice(self.consts)
        return "%du" % self.rng.randint(0, 99)

    def operand(self, names):
        r = self.rng.random()
        if names and r < 0.55:
            return self.rng.choice(names)
        if r < 0.65:
            return "(" + self.number() + ")"
        return self.number()

    def expr(self, names, long_form):
        ops = ["+", "-", "*", "&", "|", "^", "<<", ">>"]
        terms = self.rng.randint(3, 7) if long_form else self.rng.randint(1, 2)
        out = self.operand(names)
        for _ in range(terms - 1):
            op = self.rng.choice(ops)
            if op in ("<<", ">>"):
                # Shifted by a small count, parenthesised as C code usually is.
                out = "(%s %s %d)" % (out, op, self.rng.randint(0, 15))
            else:
                out = "%s %s %s" % (out, op, self.operand(names))
        return out

    def cond(self, names, long_form):
        cmp = self.rng.choice(["<", ">", "<=", ">=", "==", "!="])
        c = "%s %s %s" % (self.operand(names), cmp, self.number())
        if long_form:
            c = "(%s) && %s != %s" % (c, self.operand(names), self.number())
        return c

    def call(self, names, long_form):
        cands = [f for f in self.funcs if f[2]] if long_form else self.funcs
        if not cands:
            return None
        name, params, _ = self.rng.choice(cands[-40:])
        args = [self.expr(names, False) for _ in params]
        return "%s(%s)" % (name, ", ".join(args))

    def stmt(self, ind, names, depth, loop):
        w = self.w
        long_form = w.want_long()
        r = self.rng.random()
        if depth < 3 and r < 0.12:
            w.line(ind, "if (%s) {" % self.cond(names, long_form))
            self.block(ind + 1, names, depth + 1, loop, 1, 3)
            if self.rng.random() < 0.4:
                w.line(ind, "} else if (%s) {" % self.cond(names, False))
                self.block(ind + 1, names, depth + 1, loop, 1, 2)
            if self.rng.random() < 0.4:
                w.line(ind, "} else {")
                self.block(ind + 1, names, depth + 1, loop, 1, 2)
            w.line(ind, "}")
        elif depth < 3 and r < 0.20:
            v = self.local(self.rng.choice(["i", "j", "row", "col", "pass_no"]), names, False)
            w.line(ind, "for (int %s = 0; %s < %s; %s++) {" % (v, v, self.number(), v))
            self.block(ind + 1, names + [v], depth + 1, True, 1, 3)
            w.line(ind, "}")
        elif depth < 3 and r < 0.25:
            v = self.local(self.rng.choice(["k", "n", "tries", "pos"]), names)
            names.append(v)
            w.line(ind, "int %s = %s;" % (v, self.number()))
            w.line(ind, "while (%s > 0) {" % v)
            w.line(ind + 1, "%s -= %d;" % (v, self.rng.randint(1, 9)))
            self.block(ind + 1, names + [v], depth + 1, True, 0, 2)
            w.line(ind, "}")
        elif depth < 3 and r < 0.30:
            w.line(ind, "switch (%s) {" % self.expr(names, False))
            for case in sorted(self.rng.sample(range(100), self.rng.randint(2, 4))):
                w.line(ind, "case %d: {" % case)
                self.block(ind + 1, names, depth + 1, loop, 1, 2)
                w.line(ind + 1, "break;")
                w.line(ind, "}")
            w.line(ind, "default:")
            w.line(ind + 1, "break;")
            w.line(ind, "}")
        elif r < 0.50:
            v = self.local(self.rng.choice(WORDS), names)
            t = self.rng.choice(INT_TYPES)
            w.line(ind, "%s %s = %s;" % (t, v, self.expr(names, long_form)))
            names.append(v)
        elif r < 0.70 and names:
            op = self.rng.choice(["=", "+=", "-=", "^=", "|=", "&="])
            w.line(ind, "%s %s %s;" % (self.rng.choice(names), op, self.expr(names, long_form)))
        elif r < 0.82:
            c = self.call(names, long_form)
            if c is None:
                w.line(ind, "report(\"%s\", %s);" % (self.rng.choice(TEXTS), self.operand(names)))
            elif long_form and names:
                w.line(ind, "%s += %s;" % (self.rng.choice(names), c))
            else:
                w.line(ind, c + ";")
        elif r < 0.88 and self.structs:
            sname, fields = self.rng.choice(self.structs)
            v = self.local(self.rng.choice(["item", "entry", "cell", "slot"]), names)
            w.line(ind, "struct %s %s;" % (sname, v))
            f, _ = self.rng.choice(fields)
            w.line(ind, "%s.%s = %s;" % (v, f, self.expr(names, long_form)))
        elif r < 0.93:
            if long_form:
                w.line(ind, "report(\"%s %s\\n\", %s);" % (self.rng.choice(TEXTS), self.rng.choice(TEXTS),
                                                          self.expr(names, False)))
            else:
                w.line(ind, "tick();")
        elif loop and r < 0.96:
            w.line(ind, "if (%s) break;" % self.cond(names, False) if long_form else "continue;")
        elif names:
            w.line(ind, "%s++;" % self.rng.choice(names))
        else:
            w.line(ind, "tick();")

    def block(self, ind, names, depth, loop, lo, hi):
        names = list(names)
        self.scopes.append(set())
        for _ in range(self.rng.randint(lo, hi)):
            self.stmt(ind, names, depth, loop)
        self.scopes.pop()

    def struct(self):
        name = self.fresh("rec")
        fields = []
        self.w.line(0, "struct %s {" % name)
        for _ in range(self.rng.randint(2, 6)):
            f = self.local(self.rng.choice(WORDS), [g for g, _ in fields], False)
            t = self.rng.choice(INT_TYPES + ["double", "const char *"])
            fields.append((f, t))
            self.w.line(1, "%s %s;" % (t, f))
        self.w.line(0, "};")
        self.w.line(0, "")
        self.structs.append((name, [(f, t) for f, t in fields if t != "const char *"] or [(fields[0][0], "int")]))
        # A struct whose only field is a pointer gets no assignments.
        if all(t == "const char *" for _, t in fields):
            self.structs.pop()

    def constant(self):
        name = self.fresh("LIMIT").upper()
        if self.rng.random() < 0.5:
            self.w.line(0, "#define %s %d" % (name, self.rng.randint(1, 4096)))
        else:
            self.w.line(0, "enum { %s = %d };" % (name, self.rng.randint(1, 4096)))
        self.consts.append(name)

    def function(self):
        name = self.fresh(self.rng.choice(["scan", "merge", "split", "update", "find", "step"]))
        params = []
        for _ in range(self.rng.randint(0, 3)):
            params.append((self.local(self.rng.choice(WORDS), [n for n, _ in params], False),
                           self.rng.choice(INT_TYPES)))
        returns = self.rng.random() < 0.7
        ret = self.rng.choice(INT_TYPES) if returns else "void"
        static = "static " if self.rng.random() < 0.5 else ""
        plist = ", ".join("%s %s" % (t, n) for n, t in params) or "void"
        self.w.line(0, "%s%s %s(%s) {" % (static, ret, name, plist))
        names = [n for n, _ in params]
        self.block(1, names, 0, False, 3, 9)
        if returns:
            self.w.line(1, "return %s;" % self.expr(names, False))
        self.w.line(0, "}")
        self.w.line(0, "")
        self.funcs.append((name, params, returns))

    def run(self):
        w = self.w
        w.line(0, "/* Generated by bench/gen_c_twin.py. */")
        w.line(0, "typedef unsigned long size_t;")
        w.line(0, "int report(const char *text, long value);")
        w.line(0, "void tick(void);")
        w.line(0, "")
        while not w.done():
            r = self.rng.random()
            if r < 0.06:
                self.struct()
            elif r < 0.12:
                self.constant()
            else:
                self.function()


def main():
    if len(sys.argv) < 3:
        sys.stderr.write("usage: gen_c_twin.py <in.zr> <out.c> [seed]\n")
        sys.exit(2)
    src = open(sys.argv[1], "rb").read()
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    target_bytes = len(src)
    target_lines = src.count(b"\n")
    rng = random.Random(seed)
    w = Writer(rng, target_bytes, target_lines)
    Gen(w, rng).run()
    with open(sys.argv[2], "w") as f:
        f.write("".join(w.parts))
    sys.stderr.write("%s: %d bytes, %d lines (%.1f bytes/line); %s: %d bytes, %d lines (%.1f)\n" %
                     (sys.argv[1], target_bytes, target_lines, target_bytes / max(target_lines, 1),
                      sys.argv[2], w.bytes, w.lines, w.bytes / max(w.lines, 1)))


if __name__ == "__main__":
    main()

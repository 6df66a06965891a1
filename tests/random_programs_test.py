#!/usr/bin/env python3
"""Random integer and float programs: every build against the interpreter.

For each seed this writes a program of small functions over every integer
width and f32/f64: locals, arithmetic with wrapping, division and remainder
by an odd divisor (never zero; the least value divided by -1 included),
shifts by any count, conversions between widths, `&&`, `||` and `!` with
constant operands among them, if/else, range loops, loops left by `brk`,
match with ranges, and arrays filled and indexed in the frame. Every value
is well defined, so `zarn eval <file> run 0` is the reference. The
functions are called from `run(k)` with literal arguments mixed with k,
which main passes at run time (0), so -O1 cannot evaluate them at compile
time: the generated code itself runs. The program is built for Linux x86-64
at -O0 and -O1 (all registers, one register, with the allocation check) and
for x86-64-v3, for linux-arm64 at -O0 and -O1 (all registers, and one
register with the allocation check) and for linux-riscv64 at -O0 and -O1
(run under qemu-aarch64 and qemu-riscv64), and each executable must print
the interpreter's value.

Usage: random_programs_test.py <zarn> <functions> <seed>...
"""
import os
import random
import subprocess
import sys
import tempfile

TIME_LIMIT = 60
INTS = {"u8": (0, 255), "i8": (-128, 127), "u16": (0, 65535), "i16": (-32768, 32767), "u32": (0, 2**32 - 1),
        "i32": (-2**31, 2**31 - 1), "u64": (0, 2**64 - 1), "i64": (-2**63, 2**63 - 1), "usz": (0, 2**64 - 1),
        "isz": (-2**63, 2**63 - 1)}
WIDTH = {"u8": 8, "i8": 8, "u16": 16, "i16": 16, "u32": 32, "i32": 32, "u64": 64, "i64": 64, "usz": 64, "isz": 64}
FLOATS = ["f64", "f32"]
BUILDS = [["--target", "linux", "-O0"], ["--target", "linux", "-O1"], ["--target", "linux", "-O1", "--regs=1"],
          ["--target", "linux", "-O1", "--verify-alloc"], ["--target", "linux-v3", "-O1", "--verify-alloc"],
          ["--target", "linux-arm64", "-O0"], ["--target", "linux-arm64", "-O1"],
          ["--target", "linux-arm64", "-O1", "--regs=1", "--verify-alloc"]]
# How each target's executable runs on this machine.
RUNNERS = {"linux-arm64": ["qemu-aarch64"]}
BUILDS += [["--target", "linux-riscv64", "-O0"], ["--target", "linux-riscv64", "-O1"]]
RUNNERS["linux-riscv64"] = ["qemu-riscv64"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.floats = seed % 3 == 0
        self.fns = []
        self.out = ["use io;", "use fmt;", "use os;"]

    def types(self):
        return list(INTS) + (FLOATS if self.floats else [])

    def lit(self, t):
        r = self.r
        if t in FLOATS:
            return "%s(%s)" % (t, r.choice(["0.5", "1.0", "2.0", "3.25", "-1.5", "100.0", "0.0"]))
        lo, hi = INTS[t]
        return "%s(%d)" % (t, r.choice([0, 1, 2, 3, 7, lo, hi, hi // 2, r.randint(lo, hi), r.randint(0, 100)]))

    def run_lit(self, t):
        # A literal the compiler cannot see through: k is 0 at run time.
        return "(%s %s %s(k))" % (self.lit(t), "+" if t in FLOATS else "^", t)

    def expr(self, t, names, d):
        r = self.r
        same = [n for n, nt in names if nt == t]
        if d <= 0 or r.random() < 0.25:
            return r.choice(same) if same and r.random() < 0.75 else self.lit(t)
        k = r.randrange(10)
        if t in FLOATS:
            if k < 5:
                return "(%s %s %s)" % (self.expr(t, names, d - 1), r.choice("+-*"), self.expr(t, names, d - 1))
            if k < 7:
                return "%s(%s)" % (t, self.expr(r.choice(["i8", "i16", "u8", "i32"]), names, d - 1))
            if k < 8:
                return "-%s" % self.expr(t, names, d - 1)
            return self.expr(t, names, 0)
        if k < 4:
            op = r.choice(["+", "-", "*", "&", "|", "^"])
            return "(%s %s %s)" % (self.expr(t, names, d - 1), op, self.expr(t, names, d - 1))
        if k == 4:
            return "(%s %s (%s | 1))" % (self.expr(t, names, d - 1), r.choice("/%"), self.expr(t, names, d - 1))
        if k == 5:
            count = self.expr(t, names, d - 1) if r.random() < 0.5 else str(r.randrange(WIDTH[t] * 2))
            return "(%s %s %s)" % (self.expr(t, names, d - 1), r.choice(["<<", ">>"]), count)
        if k == 6:
            return "%s(%s)" % (t, self.expr(r.choice(list(INTS)), names, d - 1))
        if k == 7 and t[0] == "i":
            return "-%s" % self.expr(t, names, d - 1)
        if k == 8:
            return "~%s" % self.expr(t, names, d - 1)
        if k == 9:
            callees = [f for f in self.fns if f[1] == t]
            if callees:
                name, _, params = r.choice(callees)
                return "%s(%s)" % (name, ", ".join(self.expr(p, names, d - 1) for p in params))
        return self.expr(t, names, 0)

    def cond(self, names, d=2):
        r = self.r
        k = r.randrange(8)
        bools = [n for n, t in names if t == "bool"]
        if d > 0 and k < 2:
            # A constant right operand often: the fall-through value of the
            # short-circuit join is then a constant.
            right = r.choice(["true", "false"]) if r.random() < 0.4 else self.cond(names, d - 1)
            return "(%s %s %s)" % (self.cond(names, d - 1), "&&" if k == 0 else "||", right)
        if d > 0 and k == 2:
            return "!(%s)" % self.cond(names, d - 1)
        if k == 3:
            return r.choice(["true", "false"])
        if k == 4 and bools:
            return r.choice(bools)
        t = r.choice(list(INTS))
        op = r.choice(["<", "<=", ">", ">=", "==", "!="])
        return "%s %s %s" % (self.expr(t, names, 1), op, self.expr(t, names, 1))

    def statement(self, j, names, first_local, body):
        r = self.r
        targets = [x for x in names[first_local:] if x[1] != "bool"]
        if not targets:
            return
        n, t = r.choice(targets)
        k = r.randrange(6)
        if k == 0:
            body.append("    if %s { %s = %s; } else { %s = %s; }" % (
                self.cond(names), n, self.expr(t, names, 2), n, self.expr(t, names, 2)))
        elif k == 1:
            loop_names = names + [("i", "u32")]
            body.append("    for i in u32(0)..%d { %s = %s; }" % (r.randrange(0, 6), n, self.expr(t, loop_names, 2)))
        elif k == 2:
            body.append("    %s = %s;" % (n, self.expr(t, names, 3)))
        elif k == 3:
            subjects = [x for x in names if x[1] in INTS and x[1] not in ("usz", "isz")]
            if subjects:
                s, st = r.choice(subjects)
                a = r.randint(max(INTS[st][0], -5), 5)
                b = a + r.randint(1, 9)
                body.append("    match %s { %d { %s = %s; } %d..=%d { %s = %s; } else { %s = %s; } }" % (
                    s, a, n, self.expr(t, names, 2), a + 1, b, n, self.expr(t, names, 2), n, self.expr(t, names, 2)))
        elif k == 4:
            size = r.randint(1, 9)
            body.append("    [%d]%s a%d;" % (size, t, j))
            body.append("    for i in usz(0)..%d { a%d[i] = %s; }" % (size, j, self.expr(t, names + [("i", "usz")], 2)))
            body.append("    %s = a%d[usz(%s) %% %d];" % (n, j, self.expr("u32", names, 2), size))
        else:
            body.append("    u32 w%d = 0;" % j)
            body.append("    for { w%d += 1; if w%d > %d || %s { brk; } %s = %s; }" % (
                j, j, r.randint(0, 6), self.cond(names), n, self.expr(t, names, 2)))

    def function(self, i):
        r = self.r
        result = r.choice(self.types())
        params = [("p%d" % j, r.choice(self.types())) for j in range(r.randrange(0, 4))]
        names = list(params)
        body = []
        for j in range(r.randrange(1, 6)):
            t = r.choice(self.types() + ["bool"])
            body.append("    %s v%d = %s;" % (t, j, self.cond(names) if t == "bool" else self.expr(t, names, 3)))
            names.append(("v%d" % j, t))
        for j in range(r.randrange(0, 4)):
            self.statement(j, names, len(params), body)
        body.append("    ret %s;" % self.expr(result, names, 3))
        name = "f%d" % i
        self.out.append("%s %s(%s) {" % (result, name, ", ".join("%s %s" % (t, n) for n, t in params)))
        self.out += body + ["}"]
        self.fns.append((name, result, [t for _, t in params]))

    def program(self, count):
        for i in range(count):
            self.function(i)
        self.out += ["u64 run(u64 k) {", "    u64 h = 0;"]
        for name, result, params in self.fns:
            call = "%s(%s)" % (name, ", ".join(self.run_lit(t) for t in params))
            if result in FLOATS:
                self.out.append("    if %s > %s(0.0) { h += 1; }" % (call, result))
            else:
                self.out.append("    h = h * 1000003 + u64(%s);" % call)
        self.out += ["    ret h;", "}",
                     "nul main() { [fmt.HEX_DIGITS]u8 buf; io.println(fmt.hex(run(u64(os.arg_count()) - 1), wr buf)); }"]
        return "\n".join(self.out) + "\n"


def check_seed(zarn, count, seed, tmp):
    src = os.path.join(tmp, "p%d.zr" % seed)
    with open(src, "w") as f:
        f.write(Gen(seed).program(count))
    r = subprocess.run([zarn, "eval", src, "run", "0"], capture_output=True, text=True, timeout=TIME_LIMIT)
    if r.returncode != 0 or not r.stdout.startswith("ok 0x"):
        return "eval failed (%d): %s%s" % (r.returncode, r.stdout, r.stderr)
    want = r.stdout.split()[1][2:]
    exe = os.path.join(tmp, "p%d" % seed)
    for options in BUILDS:
        b = subprocess.run([zarn, "build", "--tests=off", "-o", exe, src] + options, capture_output=True, text=True,
                           timeout=TIME_LIMIT)
        if b.returncode != 0 or b.stdout or b.stderr:
            return "%s: build failed (%d): %s%s" % (" ".join(options), b.returncode, b.stdout, b.stderr)
        p = subprocess.run(RUNNERS.get(options[1], []) + [exe], capture_output=True, text=True, timeout=TIME_LIMIT)
        if p.returncode != 0 or p.stdout.strip() != want:
            return "%s: printed %r (status %d), the interpreter %s" % (" ".join(options), p.stdout, p.returncode, want)
    return None


def main():
    zarn, count, seeds = sys.argv[1], int(sys.argv[2]), [int(s) for s in sys.argv[3:]]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="zarn-random-") as tmp:
        for seed in seeds:
            failure = check_seed(zarn, count, seed, tmp)
            if failure:
                print("seed %d: %s" % (seed, failure))
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

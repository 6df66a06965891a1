#!/usr/bin/python3
"""Writes a large, valid .zr program for the front-end and declaration benchmarks.

    gen_source.py [--linux] [--ints] <out.zr> [size in MiB, default 10] [seed, default 1]

--linux leaves out the imported functions (a Linux executable links no
dynamic libraries), --ints leaves out float values (for back ends that do
not generate float code yet). Without them, the output for a size and seed
is the same as before they existed.

The program is a realistic mix of top-level declarations (uses, imports with
their library, constants of every kind, records, enums, functions with
attributes and contract lines, test and bench blocks, and a main) and of
function bodies with locals, assignments, control flow (if/elif/else, range,
condition and bounded loops, match), defer, calls, atomic operations on
`@atomic` fields, field and index chains, and literals of every kind.

It parses without errors and loads and collects without a single diagnostic,
so `zarn decls` and `zarn callgraph` exit 0 and `bench-decls` measures the
common path. Unions and `when` blocks are therefore not written: collection
refuses both.

The bodies are written to be well typed as well, for the benchmarks that
will compile them: every name is declared before its use and never twice in
nested scopes, operands of an operator share one type, literals fit the type
they meet, conversions are explicit, calls pass the declared number of
arguments with the declared access modes and never hand one variable to a
`wr` or `out` parameter and another parameter at once, only variables,
fields and elements that may be written are assigned, `brk` and `nxt` stand
only in loops, `out` parameters are assigned first, and every function with
a result ends in `ret`. The examples in contract lines state the values that
the functions really return.

The output is deterministic for a given seed.
"""
import random
import sys

# Bounds of the integer types (isz and usz as on 64-bit targets).
INT_RANGE = {
    "i8": (-(1 << 7), (1 << 7) - 1), "i16": (-(1 << 15), (1 << 15) - 1),
    "i32": (-(1 << 31), (1 << 31) - 1), "i64": (-(1 << 63), (1 << 63) - 1),
    "isz": (-(1 << 63), (1 << 63) - 1), "u8": (0, (1 << 8) - 1),
    "u16": (0, (1 << 16) - 1), "u32": (0, (1 << 32) - 1),
    "u64": (0, (1 << 64) - 1), "usz": (0, (1 << 64) - 1),
}
SCALAR_SIZE = {"bool": 1, "i8": 1, "u8": 1, "i16": 2, "u16": 2, "i32": 4, "u32": 4,
               "f32": 4, "i64": 8, "u64": 8, "isz": 8, "usz": 8, "f64": 8}

# Integer types by how often programs use them.
COMMON_INTS = ["i32", "i32", "i32", "u32", "u32", "i64", "u64", "usz", "usz", "usz",
               "u8", "u8", "i16", "u16", "i8"]
# Types of locals and parameters by weight (the names are kinds, see pick_type).
VALUE_KINDS = ["int"] * 12 + ["float"] * 2 + ["bool"] * 2 + ["enum", "bytes", "slice", "ptr"]

NAMES = ["count", "total", "index", "value", "left", "right", "node", "limit",
         "offset", "width", "height", "state", "key", "hash", "step", "acc",
         "start", "end", "base", "delta", "score", "weight", "level", "depth",
         "size", "mask", "bits", "sum", "prev", "cur", "first", "last"]
FIELDS = ["x", "y", "len", "cap", "data", "next", "kind", "flags", "head", "tail",
          "size", "mode", "id", "used", "hits", "items"]
FUNCS = ["update", "scan", "reduce", "emit", "lookup", "insert", "measure",
         "compare", "advance", "merge", "split", "fold", "probe", "visit", "shift"]
VARIANTS = ["idle", "busy", "done", "open", "closed", "red", "green", "blue", "low",
            "high", "north", "south", "east", "west", "read", "write", "none", "some",
            "ok", "fail", "start", "stop", "left", "right"]
LOOP_NAMES = ["i", "j", "row", "col", "pass_no"]
WORDS = ["alpha", "beta", "gamma", "delta", "ready", "steady", "go", "done", "ok",
         "value", "count", "error", "warning", "note"]
BINOPS = ["+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"]
CMPOPS = ["==", "!=", "<", "<=", ">", ">="]
INT_ASSIGNOPS = ["=", "=", "+=", "-=", "*=", "|=", "&=", "^=", "<<=", ">>=", "/=", "%="]
FLOAT_ASSIGNOPS = ["=", "=", "+=", "-=", "*=", "/="]
FP_FLAGS = ["strict", "fma", "reassoc", "recip", "nonan", "fast"]


class Ty:
    """A type as the generator tracks it: kind, source text and layout."""
    __slots__ = ("kind", "key", "text", "elem", "n", "name", "size", "align")

    def __init__(self, kind, key, text, elem=None, n=0, name=None, size=8, align=8):
        self.kind = kind    # int float bool enum rec ptr nulptr slice arr
        self.key = key      # identity: equal keys are one type
        self.text = text    # as written in the source
        self.elem = elem    # pointee, slice or array element
        self.n = n          # array length
        self.name = name    # scalar, record or enum name
        self.size = size
        self.align = align


class Var:
    __slots__ = ("name", "ty", "writable")

    def __init__(self, name, ty, writable):
        self.name = name
        self.ty = ty
        self.writable = writable


class Scope:
    """Visible names of one body, with every readable access path by type.

    An access is (text, index, type, writable, root): index None for a plain
    path, n > 0 for an element of an array of n, -1 for an element of a
    slice, and ("sub", n) for a sub-slice; root is the variable it starts at.
    """

    def __init__(self):
        self.names = {}
        self.reads = {}
        self.places = {}
        self.atomics = {}
        self.addressable = {}
        self.consts = []
        self.undo = []
        self.marks = []

    def push(self):
        self.marks.append(len(self.undo))

    def pop(self):
        mark = self.marks.pop()
        while len(self.undo) > mark:
            what, key = self.undo.pop()
            if what == "name":
                del self.names[key]
            elif what == "const":
                self.consts.pop()
            else:
                getattr(self, what)[key].pop()

    def add(self, table, key, item):
        getattr(self, table).setdefault(key, []).append(item)
        self.undo.append((table, key))

    def add_const(self, name, value):
        self.consts.append((name, value))
        self.names[name] = None
        self.undo.append(("const", None))
        self.undo.append(("name", name))


class Fn:
    __slots__ = ("name", "result", "params")

    def __init__(self, name, result, params):
        self.name = name          # as called: "f", "io.print"
        self.result = result      # Ty, or None for nul
        self.params = params      # [(mode, Ty, name)]; mode "", "wr " or "out "


class Gen:
    def __init__(self, seed, linux=False, ints=False):
        self.r = random.Random(seed)
        self.linux = linux
        self.ints = ints
        self.out = []
        self.size = 0
        self.counted = 0
        self.serial = 0
        self.types = {}
        self.records = []         # record Ty, in declaration order
        self.enums = []           # (enum Ty, variants)
        self.int_consts = []      # (name, value): untyped integer constants
        self.len_consts = []      # (name, value): untyped integers 1..64
        self.typed_consts = {}    # type key -> [name]
        self.float_consts = []
        self.bool_consts = []
        self.enum_consts = {}     # enum key -> [name]
        self.fns = []
        self.fns_by_result = {}   # result key ("nul" for none) -> [Fn]
        self.scope = None
        self.result = None
        self.declare_builtins()

    # ---- output ----

    def emit(self, line):
        self.out.append(line)

    def count_size(self):
        self.size += sum(len(line) + 1 for line in self.out[self.counted:])
        self.counted = len(self.out)

    def fresh(self, base):
        self.serial += 1
        return "%s_%d" % (base, self.serial)

    # ---- types ----

    def scalar(self, name):
        t = self.types.get(name)
        if t is None:
            kind = "bool" if name == "bool" else "float" if name[0] == "f" else "int"
            size = SCALAR_SIZE[name]
            t = Ty(kind, name, name, name=name, size=size, align=size)
            self.types[name] = t
        return t

    def ptr(self, elem):
        key = "*" + elem.key
        t = self.types.get(key)
        if t is None:
            t = Ty("ptr", key, "*" + elem.text, elem=elem)
            self.types[key] = t
        return t

    def slice(self, elem):
        key = "[]" + elem.key
        t = self.types.get(key)
        if t is None:
            t = Ty("slice", key, "[]" + elem.text, elem=elem, size=16)
            self.types[key] = t
        return t

    def array(self, n, elem, length_text=None):
        # Arrays of one length and element are one type, however the length
        # is written.
        key = "[%d]%s" % (n, elem.key)
        text = "[%s]%s" % (length_text or n, elem.text)
        return Ty("arr", key, text, elem=elem, n=n, size=n * elem.size, align=elem.align)

    def declare_builtins(self):
        u8 = self.scalar("u8")
        self.nulptr = Ty("nulptr", "*nul", "*nul")
        self.types["*nul"] = self.nulptr
        self.arena = Ty("rec", "mem.Arena", "mem.Arena", name="mem.Arena", size=24, align=8)
        self.arena.elem = [("base", self.ptr(u8), False), ("used", self.scalar("usz"), False),
                           ("cap", self.scalar("usz"), False)]
        self.dec_buf = self.array(20, u8, "fmt.DEC_DIGITS")
        self.hex_buf = self.array(16, u8, "fmt.HEX_DIGITS")
        bytes_ = self.slice(u8)
        usz, u64, i64, u32 = (self.scalar(n) for n in ("usz", "u64", "i64", "u32"))
        std = [
            ("io.print", None, [("", bytes_)]),
            ("io.println", None, [("", bytes_)]),
            ("io.eprint", None, [("", bytes_)]),
            ("io.print_u64", None, [("", u64)]),
            ("mem.eq", self.scalar("bool"), [("", bytes_), ("", bytes_)]),
            ("mem.fill", None, [("wr ", bytes_), ("", u8)]),
            ("mem.copy", None, [("wr ", bytes_), ("", bytes_)]),
            ("mem.arena_init", self.scalar("bool"), [("out ", self.arena), ("", usz)]),
            ("mem.alloc", bytes_, [("wr ", self.arena), ("", usz), ("", usz)]),
            ("mem.reset", None, [("wr ", self.arena)]),
            ("mem.release", None, [("wr ", self.arena)]),
            ("fmt.dec", bytes_, [("", u64), ("wr ", self.dec_buf)]),
            ("fmt.dec_signed", bytes_, [("", i64), ("wr ", self.dec_buf)]),
            ("fmt.hex", bytes_, [("", u64), ("wr ", self.hex_buf)]),
            ("fmt.digits", usz, [("", u64), ("wr ", self.dec_buf)]),
        ]
        for name, result, params in std:
            self.add_fn(Fn(name, result, [(m, t, "") for m, t in params]))
        self.imports = [
            ("GetTickCount", u32, []),
            ("GetCurrentProcessId", u32, []),
            ("Sleep", None, [("milliseconds", u32)]),
            ("QueryPerformanceCounter", self.scalar("i32"), [("count", self.ptr(i64))]),
            ("GetProcessHeap", self.nulptr, []),
            ("HeapAlloc", self.nulptr, [("heap", self.nulptr), ("flags", u32), ("size", usz)]),
            ("HeapFree", self.scalar("i32"), [("heap", self.nulptr), ("flags", u32),
                                             ("block", self.nulptr)]),
        ]

    def add_fn(self, fn):
        self.fns.append(fn)
        key = fn.result.key if fn.result is not None else "nul"
        self.fns_by_result.setdefault(key, []).append(fn)

    def pick_int(self):
        return self.scalar(self.r.choice(COMMON_INTS))

    def pick_type(self, kinds=VALUE_KINDS):
        """A type for a local, a parameter or a result."""
        r = self.r
        k = r.choice(kinds)
        if k == "int":
            return self.pick_int()
        if k == "float":
            if self.ints:
                return self.pick_int()
            return self.scalar(r.choice(["f64", "f64", "f32"]))
        if k == "bool":
            return self.scalar("bool")
        if k == "enum" and self.enums:
            return r.choice(self.enums[-8:])[0]
        if k == "bytes":
            return self.slice(self.scalar("u8"))
        if k == "slice":
            return self.slice(self.pick_int())
        if k == "ptr" and self.records:
            return self.ptr(r.choice(self.records[-12:]))
        return self.pick_int()

    # ---- literals ----

    def int_literal(self, t):
        """An integer literal that fits t, in one of the written forms."""
        r = self.r
        lo, hi = INT_RANGE[t.name]
        k = r.randrange(24)
        if k < 10:
            return str(r.randrange(min(hi, 1000) + 1))
        if k < 13:
            return "0x%X" % r.randrange(min(hi, 0xFFFF) + 1)
        if k == 13:
            bits = 7 if hi < 255 else 8
            return "0b" + "".join(r.choice("01") for _ in range(bits))
        if k == 14 and hi >= 10 ** 7:
            return "%d_%03d_%03d" % (r.randrange(1, 10), r.randrange(1000), r.randrange(1000))
        if k == 15:
            return r.choice(["'a'", "'z'", "'0'", "'\\n'", "'\\t'", "' '", "'\\x41'"])
        if k < 18 and lo < 0:
            return "-%d" % r.randrange(1, min(-lo, 1000))
        return str(r.randrange(min(hi, 100) + 1))

    def float_literal(self):
        # Magnitudes stay within 1e-3 and 1e3: three levels of constant
        # operands (the deepest an expression nests) then fold to at most
        # 1e24, which an f32 holds, so no constant operation is infinite.
        r = self.r
        k = r.randrange(6)
        if k < 2:
            return "%d.%d" % (r.randrange(100), r.randrange(10))
        if k == 2:
            return "%d.%02de-%d" % (r.randrange(1, 10), r.randrange(100), r.randrange(1, 4))
        if k == 3:
            return "%d.%de%d" % (r.randrange(1, 10), r.randrange(10), r.randrange(1, 3))
        if k == 4:
            return str(r.randrange(1, 500))
        return "0.%d" % r.randrange(1, 1000)

    def string_literal(self):
        r = self.r
        words = " ".join(r.choice(WORDS) for _ in range(r.randrange(1, 4)))
        return '"%s%s"' % (words, r.choice(["", "", "\\n", ": ", "\\t", "\\x21\\n"]))

    # ---- access paths ----

    def declare(self, name, ty, writable, local=True):
        """Makes a variable visible with every path that reads or writes it."""
        s = self.scope
        s.names[name] = Var(name, ty, writable)
        s.undo.append(("name", name))
        if local and ty.kind in ("rec", "int", "float"):
            s.add("addressable", ty.key, name)
        self.add_paths(name, ty, writable, name, 0)

    def add_paths(self, text, ty, writable, root, depth):
        s = self.scope
        s.add("reads", ty.key, (text, None, ty, writable, root))
        if writable:
            s.add("places", ty.key, (text, None, ty, True, root))
        if depth >= 2:
            return
        if ty.kind == "rec":
            self.add_field_paths(text, ty, writable, root, depth)
        elif ty.kind == "ptr" and ty.elem.kind == "rec":
            # A field reached through a pointer can always be written.
            self.add_field_paths(text, ty.elem, True, root, depth)
        elif ty.kind in ("arr", "slice"):
            n = ty.n if ty.kind == "arr" else -1
            e = ty.elem
            s.add("reads", e.key, (text, n, e, writable, root))
            if writable:
                s.add("places", e.key, (text, n, e, True, root))
            s.add("reads", "usz", (text + ".len", None, self.scalar("usz"), False, root))
            sl = self.slice(e)
            s.add("reads", sl.key, (text, ("sub", n), sl, False, root))
            if ty.kind == "slice":
                s.add("reads", "*" + e.key, (text + ".ptr", None, self.ptr(e), False, root))

    def add_field_paths(self, text, rec, writable, root, depth):
        for f, ft, atomic in rec.elem:
            if atomic:
                # Only the atomic operations may name an @atomic field.
                self.scope.add("atomics", "", (text + "." + f, None, ft, writable, root))
            else:
                self.add_paths(text + "." + f, ft, writable, root, depth + 1)

    def pick_access(self, table, ty, avoid=None, plain=False):
        entries = getattr(self.scope, table).get(ty.key)
        if not entries:
            return None
        for _ in range(4):
            a = entries[-1 - self.r.randrange(min(len(entries), 24))] \
                if self.r.randrange(3) else self.r.choice(entries)
            if avoid and a[4] in avoid:
                continue
            if plain and a[1] is not None:
                continue
            return a
        return None

    def render(self, a, avoid=None):
        text, idx = a[0], a[1]
        if idx is None:
            return text
        if type(idx) is int:
            return "%s[%s]" % (text, self.index_expr(idx, avoid))
        n = idx[1]
        if n > 0:
            lo = self.r.randrange(n)
            return "%s[%d..%d]" % (text, lo, self.r.randrange(lo, n + 1))
        return "%s[%d..%s.len]" % (text, self.r.randrange(2), text)

    def index_expr(self, n, avoid=None):
        r = self.r
        if r.randrange(5) < 2:
            for name in ("usz", "u32", "u8"):
                a = self.pick_access("reads", self.scalar(name), avoid, plain=True)
                if a is not None:
                    return a[0]
        return str(r.randrange(n) if n > 0 else r.randrange(4))

    def read(self, ty, avoid=None):
        a = self.pick_access("reads", ty, avoid)
        return self.render(a, avoid) if a is not None else None

    # ---- expressions ----

    def expr(self, t, d=0, typed=False, avoid=None):
        """An expression of type t; typed asks for one with a type of its own."""
        k = t.kind
        if k == "int":
            return self.int_expr(t, d, typed, avoid)
        if k == "float":
            return self.float_expr(t, d, typed, avoid)
        if k == "bool":
            return self.bool_expr(d, avoid)
        if k == "enum":
            return self.enum_expr(t, d, avoid)
        if k == "ptr" or k == "nulptr":
            return self.ptr_expr(t, typed, avoid)
        if k == "slice":
            return self.slice_expr(t, d, avoid)
        return self.read(t, avoid)

    def int_expr(self, t, d, typed=False, avoid=None):
        r = self.r
        while True:
            k = r.randrange(20) if d < 3 else r.randrange(9)
            if k < 4:
                lit = self.int_literal(t)
                return "%s(%s)" % (t.name, lit) if typed else lit
            if k < 8:
                e = self.read(t, avoid)
                if e is not None:
                    return e
            elif k == 8:
                e = self.int_const(t, typed)
                if e is not None:
                    return e
            elif k < 11:
                e = self.call_expr(t, d, avoid)
                if e is not None:
                    return e
            elif k == 11:
                e = self.conversion(t, d, avoid)
                if e is not None:
                    return e
            elif k < 16:
                op = r.choice(BINOPS)
                left = self.int_expr(t, d + 1, typed, avoid)
                if op in ("/", "%"):
                    right = self.read(t, avoid) if r.randrange(3) == 0 else None
                    right = right or str(r.randrange(1, 10))
                elif op in ("<<", ">>"):
                    right = str(r.randrange(SCALAR_SIZE[t.name] * 8))
                else:
                    right = self.int_expr(t, d + 1, False, avoid)
                return "%s %s %s" % (left, op, right)
            elif k < 18:
                e = self.read(t, avoid)
                if e is not None:
                    ops = ["~", "-"] if INT_RANGE[t.name][0] < 0 else ["~"]
                    return r.choice(ops) + (e if r.randrange(2) else "(%s)" % e)
            elif k == 18:
                return "(%s)" % self.int_expr(t, d + 1, typed, avoid)
            elif t.size >= 4 and self.records and r.randrange(4) == 0:
                rec = r.choice(self.records[-20:])
                e = "%s(%s)" % (r.choice(["size_of", "size_of", "align_of"]), rec.text)
                return "%s(%s)" % (t.name, e) if typed else e

    def int_const(self, t, typed):
        r = self.r
        names = self.typed_consts.get(t.key)
        if names and r.randrange(2):
            return r.choice(names[-16:])
        if typed:
            return None
        lo, hi = INT_RANGE[t.name]
        pool = self.scope.consts if self.scope.consts and r.randrange(2) else self.int_consts[-32:]
        for _ in range(3):
            if not pool:
                return None
            name, value = r.choice(pool)
            if lo <= value <= hi:
                return name
        return None

    def conversion(self, t, d, avoid):
        r = self.r
        if t.kind == "int":
            src = r.choice([self.pick_int(), self.pick_int(), self.scalar("f64"), self.scalar("bool")])
            if self.ints and src.kind == "float":
                src = self.pick_int()
        else:
            src = r.choice([self.pick_int(), self.scalar("f32" if t.name == "f64" else "f64")])
        if src.key == t.key:
            return None
        e = self.read(src, avoid)
        if e is None:
            return None
        if d < 2 and src.kind != "bool" and r.randrange(3) == 0:
            e = self.expr(src, d + 1, True, avoid)
        return "%s(%s)" % (t.name, e)

    def float_expr(self, t, d, typed=False, avoid=None):
        r = self.r
        while True:
            k = r.randrange(16) if d < 3 else r.randrange(7)
            if k < 3:
                lit = self.float_literal()
                return "%s(%s)" % (t.name, lit) if typed else lit
            if k < 6:
                e = self.read(t, avoid)
                if e is not None:
                    return e
            elif k == 6:
                if self.float_consts and not typed:
                    return r.choice(self.float_consts[-16:])
            elif k == 7:
                e = self.call_expr(t, d, avoid)
                if e is not None:
                    return e
            elif k < 10:
                e = self.conversion(t, d, avoid)
                if e is not None:
                    return e
            elif k < 14:
                op = r.choice(["+", "-", "*", "/"])
                left = self.float_expr(t, d + 1, typed, avoid)
                if op == "/":
                    right = self.read(t, avoid) or self.float_literal().replace("0.0", "0.5")
                    if right in ("0", "0.0"):
                        right = "2.0"
                else:
                    right = self.float_expr(t, d + 1, False, avoid)
                return "%s %s %s" % (left, op, right)
            elif k == 14:
                e = self.read(t, avoid)
                if e is not None:
                    return "-" + e
            else:
                return "(%s)" % self.float_expr(t, d + 1, typed, avoid)

    def comparison(self, d, avoid):
        r = self.r
        t = self.pick_type(["int"] * 6 + ["float", "enum", "ptr"])
        if t.kind == "enum":
            e = self.read(t, avoid)
            if e is None:
                return None
            return "%s %s %s" % (e, r.choice(["==", "!="]), self.enum_expr(t, d + 1, avoid))
        if t.kind == "ptr":
            e = self.read(t, avoid)
            return None if e is None else "%s %s nil" % (e, r.choice(["==", "!="]))
        left = self.expr(t, d + 1, True, avoid)
        return "%s %s %s" % (left, r.choice(CMPOPS), self.expr(t, d + 1, False, avoid))

    def bool_expr(self, d=0, avoid=None):
        r = self.r
        while True:
            k = r.randrange(14) if d < 3 else r.randrange(5)
            if k == 0:
                return r.choice(["true", "false"])
            if k < 3:
                e = self.read(self.scalar("bool"), avoid)
                if e is not None:
                    return e if r.randrange(3) else "!" + e
            elif k < 5:
                e = self.comparison(d, avoid)
                if e is not None:
                    return e
            elif k == 5:
                if self.bool_consts:
                    return r.choice(self.bool_consts[-8:])
            elif k == 6:
                e = self.call_expr(self.scalar("bool"), d, avoid)
                if e is not None:
                    return e
            elif k < 10:
                left = self.comparison(d, avoid) or self.bool_expr(d + 1, avoid)
                right = self.comparison(d, avoid) or self.bool_expr(d + 1, avoid)
                return "%s %s %s" % (left, r.choice(["&&", "||"]), right)
            elif k < 12:
                return "!(%s)" % self.bool_expr(d + 1, avoid)
            else:
                return "(%s)" % self.bool_expr(d + 1, avoid)

    def enum_expr(self, t, d=0, avoid=None):
        r = self.r
        k = r.randrange(8)
        if k < 2:
            e = self.read(t, avoid)
            if e is not None:
                return e
        elif k == 2:
            names = self.enum_consts.get(t.key)
            if names:
                return r.choice(names)
        elif k == 3 and d < 3:
            e = self.call_expr(t, d, avoid)
            if e is not None:
                return e
        elif k == 4:
            e = self.read(self.scalar("u32"), avoid)
            if e is not None:
                return "%s(%s)" % (t.text, e)
        return "%s.%s" % (t.text, r.choice(t.elem))

    def ptr_expr(self, t, typed=False, avoid=None):
        r = self.r
        k = r.randrange(6)
        if k < 3:
            e = self.read(t, avoid)
            if e is not None:
                return e
        if k < 5 and t.kind == "ptr":
            names = self.scope.addressable.get(t.elem.key)
            if names:
                name = r.choice(names)
                if not avoid or name not in avoid:
                    return "&" + name
        if k == 5 and t.kind == "nulptr" and not typed:
            e = self.call_expr(t, 3, avoid)
            if e is not None:
                return e
        return None if typed else "nil"

    def slice_expr(self, t, d, avoid):
        r = self.r
        k = r.randrange(8)
        if k < 3 and t.elem.name == "u8":
            return self.string_literal()
        if k < 6:
            e = self.read(t, avoid)
            if e is not None:
                return e
        if d < 2:
            e = self.call_expr(t, d, avoid)
            if e is not None:
                return e
        e = self.read(t, avoid)
        if e is not None:
            return e
        return self.string_literal() if t.elem.name == "u8" else None

    # ---- calls ----

    def call_expr(self, t, d, avoid=None):
        fns = self.fns_by_result.get(t.key if t is not None else "nul")
        if not fns:
            return None
        r = self.r
        for _ in range(3):
            fn = fns[-1 - r.randrange(min(len(fns), 64))] if r.randrange(4) else r.choice(fns)
            e = self.call(fn, d, avoid)
            if e is not None:
                return e
        return None

    def call(self, fn, d, avoid=None):
        """A call of fn with arguments of the parameter types, or None."""
        args = [None] * len(fn.params)
        taken = set(avoid) if avoid else set()
        # Written arguments first, each on a variable that no other argument
        # names anywhere (a call may not name a written variable twice).
        written = []
        for i, (mode, pt, _) in enumerate(fn.params):
            if mode:
                a = self.pick_access("places", pt, taken)
                if a is None:
                    return None
                taken.add(a[4])
                written.append((i, mode, a))
        for i, mode, a in written:
            args[i] = mode + self.render(a, taken)
        for i, (mode, pt, _) in enumerate(fn.params):
            if mode:
                continue
            if pt.kind in ("rec", "arr"):
                e = self.read(pt, taken)
            elif pt.kind == "slice":
                e = self.slice_arg(pt, d, taken)
            else:
                e = self.expr(pt, d + 1, False, taken)
            if e is None:
                return None
            args[i] = e
        return "%s(%s)" % (fn.name, ", ".join(args))

    def slice_arg(self, t, d, avoid):
        # An array converts to a slice of its element where a slice is
        # expected.
        names = [v for v in self.scope.names.values()
                 if v is not None and v.ty.kind == "arr" and v.ty.elem.key == t.elem.key
                 and not (avoid and v.name in avoid)]
        if names and self.r.randrange(3) == 0:
            return self.r.choice(names).name
        return self.slice_expr(t, d + 1, avoid)

    # ---- statements ----

    def local_name(self, base=None):
        base = base or self.r.choice(NAMES)
        name = base
        while name in self.scope.names:
            name = self.fresh(base)
        return name

    def local_type(self):
        r = self.r
        k = r.randrange(40)
        if k < 3 and self.records:
            return r.choice(self.records[-12:])
        if k == 3:
            n, text = self.array_length()
            return self.array(n, self.pick_int(), text)
        if k == 4:
            return r.choice([self.dec_buf, self.hex_buf, self.arena, self.slice(self.scalar("u8"))])
        return self.pick_type()

    def array_length(self):
        r = self.r
        if self.len_consts and r.randrange(2):
            name, value = r.choice(self.len_consts[-16:])
            return value, name
        n = r.randrange(2, 65)
        return n, None

    def stmt_let(self, ind):
        r = self.r
        t = self.local_type()
        name = self.local_name()
        if t.kind == "arr":
            self.emit("%s%s %s;" % (ind, t.text, name))
        elif t.kind == "rec":
            other = self.read(t) if r.randrange(3) == 0 else None
            if other is not None:
                self.emit("%s%s %s = %s;" % (ind, t.text, name, other))
            else:
                self.emit("%s%s %s;" % (ind, t.text, name))
        else:
            e = self.expr(t)
            if e is None:
                self.emit("%s%s %s;" % (ind, t.text, name))
            else:
                self.emit("%s%s %s = %s;" % (ind, t.text, name, e))
        self.declare(name, t, True)

    def stmt_short(self, ind):
        r = self.r
        t = self.pick_type(["int"] * 6 + ["float", "bool", "enum", "bytes"])
        if t.kind == "enum":
            e = "%s.%s" % (t.text, r.choice(t.elem))
        elif t.kind == "bool":
            e = self.comparison(0, None) or "true"
        else:
            e = self.expr(t, 0, True)
        if e is None:
            return self.stmt_let(ind)
        name = self.local_name()
        self.emit("%s%s := %s;" % (ind, name, e))
        self.declare(name, t, True)

    def stmt_assign(self, ind):
        r = self.r
        t = self.local_type() if r.randrange(3) else self.pick_int()
        a = self.pick_access("places", t)
        if a is None or t.kind == "arr":
            return self.stmt_call(ind)
        place = self.render(a)
        if t.kind == "int":
            op = r.choice(INT_ASSIGNOPS)
            if op in ("<<=", ">>="):
                value = str(r.randrange(t.size * 8))
            elif op in ("/=", "%="):
                value = str(r.randrange(1, 10))
            else:
                value = self.int_expr(t, 0, False, None)
        elif t.kind == "float":
            op = r.choice(FLOAT_ASSIGNOPS)
            value = self.float_expr(t, 0)
            if op == "/=":
                value = self.read(t) or "2.0"
        else:
            op = "="
            if t.kind == "rec":
                value = self.read(t, {a[4]})
            else:
                value = self.expr(t)
        if value is None:
            return self.stmt_call(ind)
        self.emit("%s%s %s %s;" % (ind, place, op, value))

    def stmt_call(self, ind):
        r = self.r
        k = r.randrange(6)
        e = None
        if k == 0:
            e = "io.%s(%s)" % (r.choice(["print", "println", "eprint"]), self.string_literal())
        elif k == 1:
            e = self.call_expr(None, 0)
        elif k == 2:
            e = self.call(r.choice(self.fns[-200:]), 0)
        if e is None:
            fns = self.fns[-80:]
            for _ in range(4):
                e = self.call(r.choice(fns), 0)
                if e is not None:
                    break
        if e is None:
            e = "io.println(%s)" % self.string_literal()
        self.emit("%s%s;" % (ind, e))

    def stmt_if(self, ind, depth, in_loop):
        r = self.r
        self.emit("%sif %s {" % (ind, self.bool_expr()))
        self.block_body(ind, depth, in_loop, True)
        if r.randrange(3) == 0:
            self.out[-1] += " elif %s {" % self.bool_expr()
            self.block_body(ind, depth, in_loop, True)
        if r.randrange(2):
            self.out[-1] += " else {"
            self.block_body(ind, depth, in_loop, True)

    def stmt_for_range(self, ind, depth):
        r = self.r
        t = self.scalar(r.choice(["usz", "usz", "usz", "u32", "i32", "u64"]))
        bound = self.read(t) if r.randrange(3) else None
        bound = bound or self.int_expr(t, 1, True)
        var = self.local_name(r.choice(LOOP_NAMES))
        self.emit("%sfor %s in %s%s%s {" % (ind, var, r.choice(["0", "0", "1"]),
                                             r.choice(["..", "..", "..="]), bound))
        self.scope.push()
        self.declare(var, t, False, False)
        self.block_body(ind, depth, True, False, pushed=True)

    def stmt_for_cond(self, ind, depth):
        r = self.r
        t = self.scalar(r.choice(["usz", "u32", "i32", "i64"]))
        var = self.local_name(r.choice(["k", "n", "tries", "pos"]))
        self.emit("%s%s %s = 0;" % (ind, t.name, var))
        limit = self.read(t) or self.int_literal(t).lstrip("-")
        self.emit("%sfor %s < %s {" % (ind, var, limit))
        self.declare(var, t, True)
        self.block_body(ind, depth, True, False, tail=["%s += 1;" % var])

    def stmt_for_max(self, ind, depth):
        r = self.r
        self.emit("%sfor @max(%d) {" % (ind, r.randrange(1, 1000)))
        # The stated bound traps when reached; the loop leaves by `brk`.
        self.block_body(ind, depth, True, False, tail=["if %s {" % self.bool_expr(), "    brk;", "}"])

    def stmt_match(self, ind, depth, in_loop):
        r = self.r
        enum_subjects = [e for e, _ in self.enums[-8:] if self.scope.reads.get(e.key)]
        if enum_subjects and r.randrange(3) == 0:
            t = r.choice(enum_subjects)
            subject = self.read(t)
            self.emit("%smatch %s {" % (ind, subject))
            variants = list(t.elem)
            r.shuffle(variants)
            covered = r.randrange(1, len(variants) + 1)
            groups = []
            rest = variants[:covered]
            while rest:
                n = r.randrange(1, min(3, len(rest)) + 1)
                groups.append(rest[:n])
                rest = rest[n:]
            for g in groups:
                pats = ", ".join(("." + v) if r.randrange(2) else "%s.%s" % (t.text, v) for v in g)
                self.emit("%s    %s {" % (ind, pats))
                self.block_body(ind + "    ", depth + 1, in_loop, True)
            if covered < len(variants) or r.randrange(4) == 0:
                self.emit("%s    else {" % ind)
                self.block_body(ind + "    ", depth + 1, in_loop, True)
            self.emit("%s}" % ind)
            return
        t = self.pick_int()
        subject = self.read(t) or self.int_expr(t, 1, True)
        self.emit("%smatch %s {" % (ind, subject))
        points = sorted(r.sample(range(0, 100), r.randrange(2, 9)))
        arms = []
        i = 0
        while i < len(points):
            if i + 1 < len(points) and r.randrange(4) == 0:
                a, b = points[i], points[i + 1]
                arms.append(["%d..=%d" % (a, b) if r.randrange(2) else "%d..%d" % (a, b + 1)])
                i += 2
            elif arms and r.randrange(3) == 0:
                arms[-1].append(str(points[i]))
                i += 1
            else:
                arms.append([str(points[i])])
                i += 1
        r.shuffle(arms)
        for pats in arms:
            self.emit("%s    %s {" % (ind, ", ".join(pats)))
            self.block_body(ind + "    ", depth + 1, in_loop, True)
        self.emit("%s    else {" % ind)
        self.block_body(ind + "    ", depth + 1, in_loop, True)
        self.emit("%s}" % ind)

    def stmt_defer(self, ind):
        r = self.r
        e = None
        if r.randrange(2):
            e = self.call_expr(None, 1)
        self.emit("%sdefer %s;" % (ind, e or "io.println(%s)" % self.string_literal()))

    def stmt_const(self, ind):
        r = self.r
        name = self.fresh("K")
        value = r.randrange(128)
        text = r.choice([str(value), "0x%X" % value, "0b" + bin(value)[2:]])
        self.emit("%s%s :: %s;" % (ind, name, text))
        self.scope.add_const(name, value)

    def stmt_cast(self, ind):
        # A pointer read as an address and back.
        ptrs = [v for v in self.scope.names.values() if v is not None and v.ty.kind == "ptr"]
        if not ptrs:
            return self.stmt_let(ind)
        p = self.r.choice(ptrs)
        name = self.local_name("addr")
        self.emit("%susz %s = cast(%s);" % (ind, name, p.name))
        self.declare(name, self.scalar("usz"), True)
        if self.r.randrange(2):
            back = self.local_name("back")
            self.emit("%s%s %s = cast(%s + %d);" % (ind, p.ty.text, back, name, p.ty.elem.size))
            self.declare(back, p.ty, True)

    def stmt_atomic(self, ind):
        r = self.r
        places = self.scope.atomics.get("")
        if not places and r.randrange(4):
            return self.stmt_assign(ind)
        if not places or r.randrange(8) == 0:
            self.emit("%satomic.%s;" % (ind, r.choice(["fence(.seq_cst)", "fence(.acq_rel)",
                                                       "fence(.acquire)", "pause()"])))
            return
        text, _, t, writable, _ = r.choice(places[-16:])
        k = r.randrange(4) if writable else 0
        if k == 0:
            name = self.local_name()
            self.emit("%s%s %s = atomic.load(%s, %s);" % (ind, t.name, name, text,
                                                          r.choice([".relaxed", ".acquire", ".seq_cst"])))
            self.declare(name, t, True)
        elif k == 1:
            self.emit("%satomic.store(wr %s, %s, %s);" % (ind, text, self.int_expr(t, 1),
                                                       r.choice([".relaxed", ".release", ".seq_cst"])))
        elif k == 2:
            op = r.choice(["add", "add", "sub", "and", "or", "xor", "swap"])
            self.emit("%satomic.%s(wr %s, %s, %s);" % (ind, op, text, self.int_expr(t, 1), r.choice(
                [".relaxed", ".acquire", ".release", ".acq_rel", ".seq_cst"])))
        else:
            success, failure = r.choice([(".seq_cst", ".seq_cst"), (".acq_rel", ".acquire"),
                                         (".acquire", ".relaxed"), (".relaxed", ".relaxed")])
            name = self.local_name("seen")
            self.emit("%s%s %s = atomic.cas(wr %s, %s, %s, %s, %s);" % (
                ind, t.name, name, text, self.int_expr(t, 1), self.int_expr(t, 1), success, failure))
            self.declare(name, t, True)

    def stmt(self, ind, depth, in_loop):
        r = self.r
        k = r.randrange(41)
        if depth >= 3 and 28 <= k < 40:
            k = r.randrange(28)
        if k == 40:
            return self.stmt_atomic(ind)
        if k < 7:
            self.stmt_let(ind)
        elif k < 10:
            self.stmt_short(ind)
        elif k < 17:
            self.stmt_assign(ind)
        elif k < 23:
            self.stmt_call(ind)
        elif k == 23:
            self.stmt_defer(ind)
        elif k == 24:
            self.stmt_const(ind)
        elif k == 25:
            self.stmt_cast(ind)
        elif k < 28:
            self.stmt_let(ind)
        elif k < 33:
            self.stmt_if(ind, depth, in_loop)
        elif k < 35:
            self.stmt_for_range(ind, depth)
        elif k == 35:
            self.stmt_for_cond(ind, depth)
        elif k == 36:
            self.stmt_for_max(ind, depth)
        elif k == 37:
            self.stmt_match(ind, depth, in_loop)
        elif k == 38:
            self.stmt_if(ind, depth, in_loop)
        else:
            self.emit("%s{" % ind)
            self.block_body(ind, depth, in_loop, False)

    def block_body(self, ind, depth, in_loop, may_end, tail=None, pushed=False):
        """Statements of a block whose "{" is already written, and its "}"."""
        r = self.r
        if not pushed:
            self.scope.push()
        inner = ind + "    "
        n = r.randrange(1, 5) if depth < 2 else r.randrange(1, 3)
        for _ in range(n):
            self.stmt(inner, depth + 1, in_loop)
        if tail is not None:
            for line in tail:
                self.emit(inner + line)
        elif may_end and r.randrange(4) == 0:
            k = r.randrange(3) if in_loop else 0
            if k == 0:
                self.emit("%sret%s;" % (inner, "" if self.result is None else " " + self.expr(self.result)))
            else:
                self.emit("%s%s;" % (inner, "brk" if k == 1 else "nxt"))
        self.scope.pop()
        self.emit(ind + "}")

    # ---- declarations ----

    def const_decl(self):
        r = self.r
        pub = "pub " if r.randrange(4) == 0 else ""
        k = r.randrange(14)
        if k < 4:
            name = self.fresh("LIMIT")
            text, value = self.const_int_expr(2)
            self.int_consts.append((name, value))
            if 1 <= value <= 64:
                self.len_consts.append((name, value))
        elif k < 6:
            name = self.fresh("CAP")
            if self.int_consts and r.randrange(2):
                other, v = r.choice(self.int_consts[-32:])
                m = r.randrange(8, 60)
                if v >= 0:
                    text, value = "%s %% %d + 4" % (other, m), v % m + 4
                else:
                    text, value = "%d" % m, m
            else:
                value = r.choice([2, 4, 8, 16, 32, 64, 3, 12, 24])
                text = str(value)
            self.int_consts.append((name, value))
            self.len_consts.append((name, value))
        elif k == 6:
            name = self.fresh("MASK")
            t = self.scalar(r.choice(["u8", "u16", "u32", "u64", "i32", "i64"]))
            lo, hi = INT_RANGE[t.name]
            a = r.randrange(max(lo, -1000), min(hi, 0xFFFF) + 1)
            forms = ["%s(%d)" % (t.name, a), "%s(0x%X)" % (t.name, abs(a))]
            text = r.choice(forms)
            if r.randrange(2):
                text += " %s %s" % (r.choice(["|", "&", "^", "+"]), r.randrange(1, 100))
            self.typed_consts.setdefault(t.key, []).append(name)
        elif k == 7 and self.ints:
            name = self.fresh("SPAN")
            value = r.randrange(1, 1000)
            text = str(value)
            self.int_consts.append((name, value))
        elif k == 7:
            # The constant evaluator does no float arithmetic: a float
            # constant is a literal, negated or not.
            name = self.fresh("SCALE")
            text = ("-" if r.randrange(4) == 0 else "") + self.float_literal()
            self.float_consts.append(name)
        elif k == 8:
            name = self.fresh("CHECK")
            if self.int_consts and r.randrange(2):
                other, v = r.choice(self.int_consts[-16:])
                text = "%s %s %d" % (other, r.choice(CMPOPS), r.randrange(100))
            else:
                text = r.choice(["true", "false"])
            self.bool_consts.append(name)
        elif k == 9 and self.enums:
            name = self.fresh("DEFAULT")
            t, variants = r.choice(self.enums[-8:])
            text = "%s.%s" % (t.text, r.choice(variants))
            self.enum_consts.setdefault(t.key, []).append(name)
        elif k == 10 and self.records:
            name = self.fresh("SIZE")
            rec = r.choice(self.records[-20:])
            if r.randrange(3):
                text, value = "size_of(%s)" % rec.text, rec.size
            else:
                text, value = "align_of(%s) * 2" % rec.text, rec.align * 2
            self.int_consts.append((name, value))
        elif k == 11:
            name = self.fresh("CHAR")
            c = r.choice(["'\\n'", "'a'", "'\\x7f'", "'0'", "'\\\\'", "'\\''"])
            text = c
            value = {"'\\n'": 10, "'a'": 97, "'\\x7f'": 127, "'0'": 48, "'\\\\'": 92, "'\\''": 39}[c]
            self.int_consts.append((name, value))
        else:
            name = self.fresh("WIDTH")
            q, v = r.choice([("fmt.DEC_DIGITS", 20), ("fmt.HEX_DIGITS", 16), ("io.MAX_WRITE", 1 << 30)])
            add = r.randrange(1, 9)
            text, value = "%s + %d" % (q, add), v + add
            self.int_consts.append((name, value))
            if value <= 64:
                self.len_consts.append((name, value))
        self.emit("%s%s :: %s;" % (pub, name, text))

    def const_int_expr(self, depth):
        """An untyped integer constant expression and its value; compound
        operands are parenthesised, so the value does not hang on
        precedence."""
        r = self.r
        k = r.randrange(6) if depth > 0 else 0
        if k < 2:
            if self.int_consts and r.randrange(2):
                return r.choice(self.int_consts[-32:])
            v = r.randrange(1 << r.choice([4, 8, 12, 16, 20]))
            return r.choice([str(v), "0x%X" % v, "%d" % v]), v
        lt, lv = self.const_int_expr(depth - 1)
        rt, rv = self.const_int_expr(depth - 1)
        if " " in lt:
            lt = "(%s)" % lt
        if " " in rt:
            rt = "(%s)" % rt
        op = r.choice(["+", "-", "*", "&", "|", "^", "/", "%", "<<"])
        if op == "*" and abs(lv * rv) >= 1 << 60:
            op = "+"
        if op in ("&", "|", "^") and (lv < 0 or rv < 0):
            op = "-"
        if op in ("/", "%") and (lv < 0 or rv <= 0):
            op = "+"
        if op == "<<":
            s = r.randrange(1, 9)
            if abs(lv) >= 1 << 50:
                return lt, lv
            return "%s << %d" % (lt, s), lv << s
        value = {"+": lv + rv, "-": lv - rv, "*": lv * rv, "&": lv & rv, "|": lv | rv,
                 "^": lv ^ rv, "/": lv // rv if rv else 0, "%": lv % rv if rv else 0}[op]
        return "%s %s %s" % (lt, op, rt), value

    def layout(self, fields):
        end, align = 0, 1
        for _, t, _ in fields:
            a = t.align
            end = (end + a - 1) // a * a + t.size
            align = max(align, a)
        return (end + align - 1) // align * align, align

    def record(self):
        r = self.r
        name = self.fresh("Rec")
        t = Ty("rec", name, name, name=name)
        fields = []
        for f in r.sample(FIELDS, r.randrange(1, 6)):
            k = r.randrange(20)
            if k < 9:
                ft = self.pick_type(["int"] * 6 + ["float", "bool"])
            elif k < 11 and self.enums:
                ft = r.choice(self.enums[-8:])[0]
            elif k < 13:
                ft = self.ptr(t if r.randrange(2) or not self.records else r.choice(self.records[-12:]))
            elif k < 14:
                ft = self.slice(self.pick_type(["int", "int", "float"]))
            elif k < 16:
                n, text = self.array_length()
                ft = self.array(n, self.pick_type(["int", "int", "float"]), text)
            elif k < 18:
                small = [x for x in self.records[-16:] if x.size <= 96]
                ft = r.choice(small) if small else self.pick_int()
            else:
                ft = self.scalar(r.choice(["u64", "u32", "usz"]))
                fields.append((f, ft, True))
                continue
            fields.append((f, ft, False))
        pub = "pub " if r.randrange(3) == 0 else ""
        self.emit("%srec %s {" % (pub, name))
        for f, ft, atomic in fields:
            self.emit("    %s%s %s;" % ("@atomic " if atomic else "", ft.text, f))
        self.emit("}")
        self.emit("")
        t.elem = fields
        t.size, t.align = self.layout(t.elem)
        self.records.append(t)

    def enum(self):
        r = self.r
        name = self.fresh("Kind")
        variants = r.sample(VARIANTS, r.randrange(2, 7))
        t = Ty("enum", name, name, elem=variants, name=name, size=4, align=4)
        pub = "pub " if r.randrange(3) == 0 else ""
        if r.randrange(2):
            self.emit("%senum %s { %s%s }" % (pub, name, ", ".join(variants), r.choice(["", ","])))
        else:
            self.emit("%senum %s {" % (pub, name))
            for v in variants:
                self.emit("    %s," % v)
            self.emit("}")
        self.emit("")
        self.enums.append((t, variants))

    def import_decl(self):
        r = self.r
        name = self.fresh("host_" + r.choice(["poll", "read", "write", "query", "notify", "clock"]))
        c_types = [self.scalar(n) for n in ("i32", "u32", "i64", "u64", "usz", "f64", "bool")]
        c_types += [self.ptr(self.scalar("u8")), self.nulptr]
        params = [(r.choice(c_types), pname) for pname in ["fd", "data", "size", "flags"][:r.randrange(5)]]
        result = r.choice(c_types[:6] + [None, self.nulptr])
        self.emit('@lib("benchhost") ext %s %s(%s);' % (
            result.text if result else "nul", name, ", ".join("%s %s" % (t.text, n) for t, n in params)))
        self.add_fn(Fn(name, result, [("", t, n) for t, n in params]))

    def fn_header(self, attrs, pub, result, name, params):
        for a in attrs:
            self.emit(a)
        self.out.append("%s%s %s(%s)" % (pub, result.text if result else "nul", name,
                                         ", ".join("%s%s %s" % (m, t.text, n) for m, t, n in params)))

    def begin_body(self, result, params):
        self.scope = Scope()
        self.result = result
        outs = []
        for mode, t, n in params:
            if mode == "out " and t.kind != "rec":
                outs.append((t, n))
            else:
                self.declare(n, t, mode != "", False)
        for t, n in outs:
            self.emit("    %s = %s;" % (n, self.expr(t) or "nil"))
        for t, n in outs:
            self.declare(n, t, True, False)

    def function(self):
        r = self.r
        name = self.fresh(r.choice(FUNCS))
        params = []
        used = set()
        for _ in range(r.randrange(5)):
            k = r.randrange(12)
            if k < 2 and self.records:
                t = r.choice(self.records[-12:])
                mode = r.choice(["", "wr ", "wr ", "out "])
            elif k == 2:
                t, mode = self.pick_int(), r.choice(["wr ", "out "])
            else:
                t, mode = self.pick_type(), ""
            pname = r.choice(NAMES)
            while pname in used:
                pname = r.choice(NAMES)
            used.add(pname)
            params.append((mode, t, pname))
        k = r.randrange(20)
        if k < 5:
            result = None
        elif k < 7:
            result = self.scalar("bool")
        elif k < 8:
            result = self.pick_int() if self.ints else self.scalar("f64")
        elif k < 9 and self.enums:
            result = r.choice(self.enums[-8:])[0]
        elif k < 10:
            result = self.slice(self.scalar("u8"))
        elif k < 11 and self.records:
            result = self.ptr(r.choice(self.records[-12:]))
        else:
            result = self.pick_int()
        attrs = []
        if r.randrange(16) == 0:
            attrs.append("@fp(%s)" % ", ".join(r.sample(FP_FLAGS, r.randrange(1, 3))))
        pub = "pub " if r.randrange(3) == 0 else ""
        self.fn_header(attrs, pub, result, name, params)
        self.out[-1] += " {"
        self.begin_body(result, params)
        for _ in range(r.randrange(2, 7)):
            self.stmt("    ", 0, False)
        if result is not None:
            self.emit("    ret %s;" % (self.expr(result) or "nil"))
        self.emit("}")
        self.emit("")
        self.add_fn(Fn(name, result, params))

    def recursive_function(self):
        # Recursion on a depth parameter that falls to zero; @max bounds it
        # where stated.
        r = self.r
        name = self.fresh("walk")
        t = self.scalar(r.choice(["u32", "u64", "i32"]))
        extra = [("", self.pick_int(), "step")] if r.randrange(2) else []
        params = [("", t, "depth")] + extra
        attrs = ["@max(%d)" % r.choice([8, 16, 32, 64, 256])] if r.randrange(3) else []
        result = t
        self.fn_header(attrs, "", result, name, params)
        self.out[-1] += " {"
        self.begin_body(result, params)
        self.emit("    if depth == 0 {")
        self.emit("        ret %s;" % self.int_literal(t).lstrip("-"))
        self.emit("    }")
        for _ in range(r.randrange(1, 3)):
            self.stmt("    ", 1, False)
        args = ", ".join(["depth - 1"] + [n for _, _, n in extra])
        self.emit("    ret %s(%s) %s %s;" % (name, args, r.choice(["+", "^", "|"]),
                                             self.int_expr(t, 2)))
        self.emit("}")
        self.emit("")
        self.add_fn(Fn(name, result, params))

    def contract_function(self):
        """A small pure function whose examples give the values it returns."""
        r = self.r
        name = self.fresh(r.choice(["clamp", "score", "blend", "within", "mix"]))
        kind = r.choice(["int", "int", "int", "bool", "float"])
        if self.ints and kind == "float":
            kind = "int"
        n = r.randrange(1, 4)
        pnames = r.sample(["a", "b", "c", "lo", "hi", "n"], n)
        if kind == "float":
            t = self.scalar("f64")
            result = t
            coef = [r.choice([0.5, 1.5, 2.0, 0.25, 3.0]) for _ in pnames]
            bias = r.choice([0.0, 1.0, 0.5, -2.25])
            body = ["    f64 t = %s;" % " + ".join("%s * %s" % (p, c) for p, c in zip(pnames, coef)),
                    "    ret t + %s;" % repr(bias).replace("-", "0.0 - ")]

            def value(args):
                return sum(a * c for a, c in zip(args, coef)) + bias

            def sample():
                return [r.randrange(-8, 9) / 4 for _ in pnames]
            assumes = []
            bad = None
        else:
            t = self.scalar(r.choice(["i32", "i64"]))
            result = self.scalar("bool") if kind == "bool" else t
            coef = [r.randrange(1, 10) for _ in pnames]
            cap = r.randrange(20, 200)
            mask = r.choice([0xFF, 0x3F, 0x7FF])
            lines = ["    %s t = %s;" % (t.name, " + ".join("%s * %d" % (p, c) for p, c in zip(pnames, coef)))]
            lines.append("    if t > %d {" % cap)
            lines.append("        t = t - %d;" % cap)
            lines.append("    }")
            lines.append("    t &= 0x%X;" % mask)
            if kind == "bool":
                lines.append("    ret t >= %d && %s != 0;" % (cap // 4, pnames[0]))
            else:
                lines.append("    ret t ^ %d;" % (cap // 3))

            def value(args):
                v = sum(a * c for a, c in zip(args, coef))
                if v > cap:
                    v -= cap
                v &= mask
                if kind == "bool":
                    return "true" if v >= cap // 4 and args[0] != 0 else "false"
                return v ^ (cap // 3)

            def sample():
                return [r.randrange(0, 60) for _ in pnames]
            body = lines
            assumes = ["%s >= 0" % pnames[0]]
            if n > 1:
                assumes.append("%s < 1000" % pnames[1])
            bad = [-1 - r.randrange(5)] + [r.randrange(10) for _ in pnames[1:]]

        params = [("", t, p) for p in pnames]
        self.fn_header([], r.choice(["", "pub "]), result, name, params)
        for i, a in enumerate(assumes):
            msg = ', "%s must not be negative"' % pnames[0] if i == 0 and r.randrange(2) else ""
            self.emit("    assume %s%s;" % (a, msg))
        for _ in range(r.randrange(1, 4)):
            args = sample()
            v = value(args)
            self.emit("    test (%s) == %s;" % (", ".join(self.num_text(a) for a in args), self.num_text(v)))
        if bad is not None:
            self.emit("    test (%s) fails;" % ", ".join(str(a) for a in bad))
            if len(assumes) > 1:
                # Every assume needs an example that breaks it: this one
                # keeps the first assume and breaks the second. It draws
                # nothing from the generator, so the rest of the program is
                # what it was before the line existed.
                wide = [0, 1000] + [0 for _ in pnames[2:]]
                self.emit("    test (%s) fails;" % ", ".join(str(a) for a in wide))
        self.out.append("{")
        for line in body:
            self.emit(line)
        self.emit("}")
        self.emit("")
        self.add_fn(Fn(name, result, params))

    def num_text(self, v):
        if isinstance(v, float):
            return repr(v)
        return str(v)

    def test_block(self):
        r = self.r
        kw = "bench" if r.randrange(5) == 0 else "test"
        self.emit('%s "%s" {' % (kw, self.fresh(r.choice(["case", "round", "check"]))))
        self.begin_body(None, [])
        for _ in range(r.randrange(1, 5)):
            self.stmt("    ", 0, False)
        self.emit("}")
        self.emit("")

    def main_function(self):
        self.emit("pub i32 main() {")
        self.begin_body(self.scalar("i32"), [])
        for _ in range(6):
            self.stmt("    ", 0, False)
        self.emit("    ret 0;")
        self.emit("}")

    def run(self, target):
        r = self.r
        self.emit("// generated benchmark program")
        for m in ["io", "mem", "fmt"]:
            self.emit("use %s;" % m)
        self.emit("")
        for name, result, params in ([] if self.linux else self.imports):
            self.emit('@lib("kernel32") ext %s %s(%s);' % (
                result.text if result else "nul", name,
                ", ".join("%s %s" % (t.text, n) for n, t in params)))
            self.add_fn(Fn(name, result, [("", t, n) for n, t in params]))
        self.emit("")
        for _ in range(3):
            self.enum()
            self.const_decl()
            self.record()
        self.count_size()
        while self.size < target:
            k = r.randrange(40)
            if k < 3:
                self.record()
            elif k < 5:
                self.enum()
            elif k < 10:
                self.const_decl()
                if r.randrange(2):
                    self.emit("")
            elif k == 10 and not self.linux:
                self.import_decl()
            elif k == 10:
                self.function()
            elif k < 13:
                self.contract_function()
            elif k == 13:
                self.recursive_function()
            elif k == 14:
                self.test_block()
            else:
                self.function()
            self.count_size()
        self.main_function()
        return "\n".join(self.out) + "\n"


def main():
    args = sys.argv[1:]
    flags = set()
    while args and args[0] in ("--linux", "--ints"):
        flags.add(args.pop(0))
    if not args or args[0].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    mib = float(args[1]) if len(args) > 1 else 10.0
    seed = int(args[2]) if len(args) > 2 else 1
    text = Gen(seed, "--linux" in flags, "--ints" in flags).run(int(mib * 1024 * 1024))
    with open(args[0], "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

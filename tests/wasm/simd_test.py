#!/usr/bin/env python3
"""The `simd` builtins on wasm32 and wasm64, expanded element by element:
saturating, averaging, narrowing and widening arithmetic, high products,
abs, min and max (NaN and signed zeros), select, permute, shuffles, loads
and stores of whole vectors and of n elements, splats, bitcasts, parts,
the mask queries, store_bits and the sums.

Each part folds the bytes of its results into one word; the IR interpreter
(`zarn eval --simd=scalar --nan=bits`) gives each part's word and the
program's `main` compares its own with them under node. `edges` holds the
documented edge values, written here, and is also run as a Linux program.
wasm-objdump must show no instruction of the wasm vector extension.

Usage: simd_test.py <zarn>
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wasm_support import FOLD_PRELUDE as PRELUDE, build_and_run, finish, run  # noqa: E402

VALUES = {
    "i8": ["-128", "127", "-1", "0", "1", "100", "-100", "64", "-5", "99"],
    "u8": ["255", "0", "1", "128", "127", "200", "16", "99", "254", "10"],
    "i16": ["-32768", "32767", "-1", "0", "300", "-300", "16384", "7", "-16385", "2"],
    "u16": ["65535", "0", "1", "32768", "32767", "40000", "256", "9", "65534", "20"],
    "i32": ["-2147483647 - 1", "2147483647", "-1", "0", "65536", "-70000", "12345", "3", "-9", "40000"],
    "u32": ["4294967295", "0", "1", "2147483648", "2147483647", "3000000000", "65536", "11", "8", "5"],
    "i64": ["-9223372036854775807 - 1", "9223372036854775807", "-1", "0", "4294967296", "-5000000000", "77", "5"],
    "u64": ["18446744073709551615", "0", "1", "9223372036854775808", "10000000000000", "2", "13", "4"],
}
FLOATS = ["-nan", "1.5", "-inf", "-zero", "inf", "nan", "0.1", "-3.0", "zero", "1.0", "-1.0"]
FLOAT_HEAD = ["    f64 zero = 0.0;", "    f64 nan = zero / zero;", "    f64 inf = 1.0 / zero;"]


def vec(k, n, shift, step=1):
    pool = VALUES[k]
    return f"{k}x{n}(" + ", ".join(f"{k}({pool[(i * step + shift) % len(pool)]})" for i in range(n)) + ")"


def fvec(k, n, shift, step=1):
    return f"{k}x{n}(" + ", ".join(f"{k}({FLOATS[(i * step + shift) % len(FLOATS)]})" for i in range(n)) + ")"


def keep(name, size):
    return f"h = fold_bytes(h, cast(&{name}), {size});"


def part(name, head, body, rounds):
    """A part: `head` once, `body` (with r the round) `rounds` times."""
    lines = [f"u64 {name}(u64 h0) {{", "    u64 h = h0;"] + ["    " + x for x in head]
    lines += [f"    for r in u32(0)..{rounds} {{"] + ["        " + x for x in body] + ["    }", "    ret h;", "}"]
    return "\n".join(lines) + "\n"


def arithmetic_parts():
    """add_sat, sub_sat, avg, abs, mul_hi and mul_hi_round, each on every
    element kind it takes, with the operands rotated per round."""
    out = []
    for k, n in [("i8", 16), ("u8", 16), ("i16", 8), ("u16", 8), ("i8", 32), ("u16", 16), ("i32", 4), ("i32", 8)]:
        t = f"{k}x{n}"
        size = int(k[1:]) // 8 * n
        body = []
        if k != "i32":
            body += [f"{t} s = simd.add_sat(a, b); {keep('s', size)}",
                     f"s = simd.sub_sat(a, b); {keep('s', size)}", f"s = simd.sub_sat(b, a); {keep('s', size)}"]
        if k in ("u8", "u16"):
            body += [f"s = simd.avg(a, b); {keep('s', size)}"]
        if k in ("i8", "i16", "i32"):
            body += [f"{t} v = simd.abs(a); {keep('v', size)}"]
        if k in ("i16", "u16"):
            body += [f"s = simd.mul_hi(a, b); {keep('s', size)}"]
        if k == "i16":
            body += [f"s = simd.mul_hi_round(a, b); {keep('s', size)}",
                     f"s = simd.mul_hi_round(a, a); {keep('s', size)}"]
        # Next round: new pairs of values.
        body += [f"{t} c = a; a = b; b = c + {k}(r + 3);"]
        out.append((f"arith_{t}", part(f"arith_{t}", [f"{t} a = {vec(k, n, 0)};", f"{t} b = {vec(k, n, 3, 3)};"],
                                       body, 4)))
    return out


def reshaping_parts():
    """narrow_sat into both signednesses, madd, sad, part and bitcast."""
    head = [f"i16x8 a = {vec('i16', 8, 0)};", f"i16x8 b = {vec('i16', 8, 5, 3)};",
            f"i32x4 x = {vec('i32', 4, 0)};", f"i32x4 y = {vec('i32', 4, 2, 3)};",
            f"u8x16 p = {vec('u8', 16, 0)};", f"u8x16 q = {vec('u8', 16, 4, 3)};",
            f"u8x32 w = {vec('u8', 32, 1, 7)};", f"u8x32 z = {vec('u8', 32, 2)};",
            f"i32x8 e = {vec('i32', 8, 1)};"]
    body = ["i8x16 n1 = simd.narrow_sat(a, b); " + keep("n1", 16),
            "u8x16 n2 = simd.narrow_sat(a, b); " + keep("n2", 16),
            "i16x8 n3 = simd.narrow_sat(x, y); " + keep("n3", 16),
            "u16x8 n4 = simd.narrow_sat(x, y); " + keep("n4", 16),
            "i32x4 m = simd.madd(a, b); " + keep("m", 16),
            "u64x2 d = simd.sad(p, q); " + keep("d", 16),
            "u64x4 d4 = simd.sad(w, z); " + keep("d4", 32),
            "i32x4 lo = simd.part(e, 0); " + keep("lo", 16),
            "i32x4 hi = simd.part(e, 1); " + keep("hi", 16),
            "i16x4 quarter = simd.part(a, 1); " + keep("quarter", 8),
            "u32x4 bits = simd.bitcast(p); " + keep("bits", 16),
            "f32x4 fl = simd.bitcast(x); u32x4 back = simd.bitcast(fl); " + keep("back", 16),
            "i16x8 c = a; a = b + i16(r); b = c; i32x4 t = x; x = y; y = t - 7;",
            "u8x16 s = p; p = q; q = s + u8(r * 3); e = e * 3 + 1; w = w + z; z = z + u8(r);"]
    return [("reshape", part("reshape", head, body, 4))]


def move_parts():
    """min and max (ints, and floats with NaNs and signed zeros), select
    (a mask element counts by its top bit), permute, the shuffles, the
    loads and stores, and splats."""
    out = []
    for k, n in [("i8", 16), ("u8", 16), ("i16", 8), ("u32", 4), ("i64", 2), ("u64", 4), ("i32", 8)]:
        t = f"{k}x{n}"
        m = f"m{k[1:]}x{n}"
        size = int(k[1:]) // 8 * n
        body = [f"{t} lo = simd.min(a, b); {keep('lo', size)}", f"{t} hi = simd.max(a, b); {keep('hi', size)}",
                f"{m} sel = a < b; {t} s = simd.select(sel, a, b); {keep('s', size)}",
                f"{m} raw = simd.bitcast(b); s = simd.select(raw, a, b); {keep('s', size)}",
                f"{t} c = a; a = b; b = c + {k}(r + 1);"]
        out.append((f"minmax_{t}", part(f"minmax_{t}", [f"{t} a = {vec(k, n, 0)};", f"{t} b = {vec(k, n, 4, 3)};"],
                                        body, 4)))
    for k, n in [("f32", 4), ("f64", 2), ("f32", 8), ("f64", 4)]:
        t = f"{k}x{n}"
        m = f"m{k[1:]}x{n}"
        size = int(k[1:]) // 8 * n
        body = [f"{t} lo = simd.min(a, b); {keep('lo', size)}", f"{t} hi = simd.max(a, b); {keep('hi', size)}",
                f"{m} sel = a < b; {t} s = simd.select(sel, a, b); {keep('s', size)}",
                f"{t} c = a; a = b; b = c;" if n == 8 else f"{t} c = a; a = b.{'yx' if n == 2 else 'yzwx'}; b = c;"]
        out.append((f"minmax_{t}", part(f"minmax_{t}", FLOAT_HEAD + [f"{t} a = {fvec(k, n, 0)};",
                                                                    f"{t} b = {fvec(k, n, 3, 2)};"], body, 6)))
    head = [f"u8x16 tab = {vec('u8', 16, 0)};", f"u8x16 ix = {vec('u8', 16, 2)};",
            f"i32x4 a = {vec('i32', 4, 0)};", f"i32x4 b = {vec('i32', 4, 3)};",
            f"i16x16 w = {vec('i16', 16, 1, 3)};", "[40]u32 mem;",
            "for i in u32(0)..40 { mem[i] = i * 2654435761; }"]
    body = ["u8x16 p = simd.permute(tab, ix); " + keep("p", 16),
            "i8x16 st = simd.bitcast(tab); i8x16 sp = simd.permute(st, ix); " + keep("sp", 16),
            "i32x4 s1 = simd.shuffle(a, \"\\x03\\x00\\x02\\x02\"); " + keep("s1", 16),
            "i32x4 s2 = simd.shuffle(a, b, \"\\x07\\x00\\x05\\x02\"); " + keep("s2", 16),
            "i16x16 s3 = simd.shuffle(w, \"\\x0f\\x0e\\x01\\x00\\x08\\x08\\x03\\x04\\x05\\x06\\x07\\x09"
            "\\x0a\\x0b\\x0c\\x0d\"); " + keep("s3", 32),
            "u32x8 l = simd.load(&mem[r]); " + keep("l", 32),
            "u32x4 ln = simd.load_n(&mem[r * 2], usz(r + 1)); " + keep("ln", 16),
            "u32x4 ln0 = simd.load_n(&mem[0], 0); " + keep("ln0", 16),
            "u32x4 ln9 = simd.load_n(&mem[5], 9); " + keep("ln9", 16),
            "simd.store(&mem[20], l + 1);",
            "simd.store_n(&mem[30], ln + 5, usz(r));",
            "h = fold_bytes(h, cast(&mem), 160);",
            "i32x4 k = simd.splat(i32(r) - 2); " + keep("k", 16),
            "m8x16 t = simd.splat(r > 1); " + keep("t", 16),
            "m64x2 f = simd.splat(r == 0); " + keep("f", 16),
            "tab = tab + p; ix = ix * 7 + u8(r * 40); a = a + b; b = s2;"]
    out.append(("moves", part("moves", head, body, 4)))
    return out


def mask_parts():
    """bits, count, any, all and first on masks of every width, and
    store_bits at several groups."""
    head = [f"i8x16 a8 = {vec('i8', 16, 0)};", f"i8x32 a32 = {vec('i8', 32, 1, 3)};",
            f"i16x8 a16 = {vec('i16', 8, 0)};", f"u32x4 a4 = {vec('u32', 4, 0)};",
            f"i64x2 a2 = {vec('i64', 2, 0)};", "[16]u8 buf;", "for i in u32(0)..16 { buf[i] = u8(i * 37); }"]
    body = []
    for name, size in [("a8", 16), ("a32", 32), ("a16", 8), ("a4", 4), ("a2", 2)]:
        k = {"a8": "i8", "a32": "i8", "a16": "i16", "a4": "u32", "a2": "i64"}[name]
        t = f"{k}x{size}"
        body += [f"{t} {name}r = simd.splat({k}(r));",
                 f"h = fold(h, simd.bits({name} > {name}r));", f"h = fold(h, simd.count({name} > {name}r));",
                 f"h = fold(h, u64(simd.any({name} == {name}r)) * 2 + u64(simd.all({name} != {name}r)));",
                 f"h = fold(h, simd.first({name} < {name}r));"]
    body += ["simd.store_bits(wr buf, usz(r + 1), a4 > a4r);", "simd.store_bits(wr buf, usz(r), a2 < a2r);",
             "simd.store_bits(wr buf, usz(r * 3), a16 > a16r);", "simd.store_bits(wr buf, usz(r), a8 > a8r);",
             "simd.store_bits(wr buf, usz(r), a32 < a32r);", "h = fold_bytes(h, cast(&buf), 16);",
             "a8 = a8 + i8(r * 77); a32 = a32 - 3; a16 = a16 * 5; a4 = a4 + u32(r * 2000000001); a2 = -a2;"]
    return [("masks", part("masks", head, body, 4))]


def sum_parts():
    """sum and sum_wide on every integer kind, and the pairwise float sum."""
    head = FLOAT_HEAD + [f"i8x16 a = {vec('i8', 16, 0)};", f"u8x32 b = {vec('u8', 32, 1)};",
                         f"i16x8 c = {vec('i16', 8, 0)};", f"u16x16 d = {vec('u16', 16, 2)};",
                         f"i32x4 e = {vec('i32', 4, 0)};", f"u32x8 f = {vec('u32', 8, 1)};",
                         f"i64x2 g = {vec('i64', 2, 0)};", f"u64x4 k = {vec('u64', 4, 1)};",
                         "f32x4 x = f32x4(1e30, 1.0, -1e30, 1.0);", f"f64x4 y = {fvec('f64', 4, 1)};",
                         "f32x8 z = f32x8(0.1, 0.2, 0.3, 0.4, 1e20, -1e20, 3.0, 7.5);", "f64x2 w = f64x2(0.1, 0.7);"]
    body = []
    for v in "abcdefgk":
        body.append(f"h = fold(h, u64(simd.sum({v})));")
        if v not in "gk":
            body.append(f"h = fold(h, u64(simd.sum_wide({v})));")
    body += ["f32 sx = simd.sum(x); " + keep("sx", 4), "f64 sy = simd.sum(y); " + keep("sy", 8),
             "f32 sz = simd.sum(z); " + keep("sz", 4), "f64 sw = simd.sum(w); " + keep("sw", 8),
             "a = a + 45; b = b * 3; c = c - 999; d = d + 4000; e = e * 7; f = f + 123456789; g = g - 1; k = k * 3;",
             "x = x.yzwx * 1.5; y = y.yzwx; z = z * 0.5; w = w.yx + 0.25;"]
    return [("sums", part("sums", head, body, 4))]


def order_parts():
    """An operand whose later sibling calls a function is copied first: the
    call changes the variable behind it, and the result keeps the old
    value."""
    source = """\
i32 zap(*i32x4 p) { *p = *p + 100; ret 7; }
i16 zap16(*i16x8 p) { *p = *p - 30000; ret 30000; }
u64 order(u64 h0) {
    u64 h = h0;
    i32x4 v = i32x4(1, -2, 3, 40);
    i32x4 s = simd.min(v, simd.splat(zap(&v)));
    h = fold_bytes(h, cast(&s), 16);
    i32x4 lim = simd.splat(150);
    s = simd.select(v > lim, v, simd.splat(zap(&v)));
    h = fold_bytes(h, cast(&s), 16);
    i16x8 w = i16x8(1, 2, 3, 4, 5, 6, 7, 8);
    i16x8 t = simd.add_sat(w, simd.splat(zap16(&w)));
    h = fold_bytes(h, cast(&t), 16);
    ret fold_bytes(h, cast(&w), 16);
}
"""
    return [("order", source)]


# The documented edge values: each line is a test whose failure returns its
# number.
EDGES = """\
i32 edges() {
    i8x16 a = simd.splat(100);
    if simd.add_sat(a, a)[0] != 127 { ret 1; }
    i8x16 na = simd.splat(-100);
    if simd.add_sat(na, na)[3] != -128 { ret 2; }
    u8x16 ten = simd.splat(10);
    u8x16 twenty = simd.splat(20);
    if simd.sub_sat(ten, twenty)[5] != 0 { ret 3; }
    u16x8 big = simd.splat(65535);
    u16x8 one16 = simd.splat(1);
    if simd.add_sat(big, one16)[7] != 65535 { ret 4; }
    i16x8 m = simd.splat(-32768);
    if simd.mul_hi_round(m, m)[3] != 32767 { ret 5; }
    f32 z = 0.0;
    f32x4 nan = simd.splat(z / z);
    f32x4 one = simd.splat(1.0);
    if simd.min(nan, one)[0] != 1.0 { ret 6; }
    f32 x = simd.min(one, nan)[1];
    if x == x { ret 7; }
    u8x16 t = simd.splat(7);
    u8x16 ix = simd.splat(200);
    if simd.permute(t, ix)[5] != 0 { ret 8; }
    i32x4 zero = simd.splat(0);
    i32x4 two = simd.splat(2);
    if simd.first(zero > two) != 4 { ret 9; }
    i8x16 sx = simd.splat(16);
    if simd.sum(sx) != 0 { ret 10; }
    if simd.sum_wide(sx) != 256 { ret 11; }
    f64 m1 = -1.0;
    f64x2 q = simd.splat(math.sqrt(m1));
    u64x2 bits = simd.bitcast(q);
    if bits[0] != 0xFFF8000000000000 { ret 12; }
    i8x16 lowest = simd.splat(-128);
    if simd.abs(lowest)[0] != -128 { ret 13; }
    u8x16 full = simd.splat(255);
    u8x16 none = simd.splat(0);
    u64x2 sd = simd.sad(none, full);
    if sd[1] != 2040 { ret 14; }
    i16x8 ms = simd.splat(-32768);
    i32x4 md = simd.madd(ms, ms);
    if md[0] != -2147483647 - 1 { ret 15; }
    u16x8 top = simd.splat(65535);
    if simd.mul_hi(top, top)[2] != 65534 { ret 16; }
    ret 0;
}
"""

PARTS = arithmetic_parts() + reshaping_parts() + move_parts() + mask_parts() + sum_parts() + order_parts()


def main():
    zarn = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-simd-") as tmp:
        source = PRELUDE + EDGES + "".join(text for _, text in PARTS)
        names = [name for name, _ in PARTS]
        evals = "".join(f"u64 eval_{n}() {{ ret {n}(14695981039346656037); }}\n" for n in names)
        src = os.path.join(tmp, "simd_eval.zr")
        with open(src, "w") as f:
            f.write(source + evals)
        tests = []
        for n in names:
            r = run([zarn, "eval", src, "eval_" + n, "--simd=scalar", "--nan=bits"])
            m = re.match(r"ok (0x[0-9a-f]+)", r.stdout)
            if not m:
                print(f"{n}: eval: {r.stdout}{r.stderr}")
                return 1
            tests.append(f" if {n}(14695981039346656037) != {m.group(1)} {{ ret {len(tests) + 20}; }}")
        program = source + "i32 main() { i32 e = edges(); if e != 0 { ret e; }" + "".join(tests) + " ret 0; }\n"
        for target in ("wasm32", "wasm64"):
            fns = build_and_run(zarn, tmp, "simd", program, target, False)
            if fns is None:
                failures += 1
                continue
            missing = [n for n in names + ["edges"] if n not in fns]
            if missing:
                print(f"{target}: not listed: {missing}")
                failures += 1
            body = [t for n in names + ["edges"] for t in fns.get(n, [])]
            lanes = [t for t in body if "v128" in t or re.match(r"\w+x\d+\.", t)]
            if lanes:
                print(f"{target}: vector instructions: {lanes[:3]}")
                failures += 1
        # The edge values hold on the Linux build too.
        linux = os.path.join(tmp, "edges")
        src = os.path.join(tmp, "edges.zr")
        with open(src, "w") as f:
            f.write(EDGES + "i32 main() { ret edges(); }\n")
        r = run([zarn, "build", "--target", "linux", "-o", linux, src])
        if r.returncode != 0:
            print(f"linux: build failed: {r.stderr}")
            failures += 1
        elif subprocess.run([linux]).returncode != 0:
            print("linux: an edge value differs")
            failures += 1
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Vector and mask values on wasm32 and wasm64, expanded element by
element: every operator on every element kind, masks, shifts by counts at
and past the element width, float NaN results, construction, swizzles,
element and whole-vector assignment, compound assignment, `soa` rows, and
the copy of an operand whose later sibling calls a function.

Each part of a program folds the bytes of its results into one word; the
IR interpreter (`zarn eval --simd=scalar --nan=bits`) gives each part's
word and the program's `main` compares its own with them under node. wasm-objdump
must show no instruction of the wasm vector extension.

Usage: vectors_test.py <zarn>
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wasm_support import FOLD_PRELUDE as PRELUDE, build_and_run, finish, run  # noqa: E402

INT_KINDS = [("i8", 16), ("u8", 16), ("i16", 8), ("u16", 8), ("i32", 4), ("u32", 4), ("i64", 2), ("u64", 2),
             ("i8", 32), ("u16", 16), ("i32", 8), ("u64", 4)]
INT_VALUES = {
    "i8": ["-128", "127", "-1", "0", "1", "100", "-100", "64"],
    "u8": ["255", "0", "1", "128", "127", "200", "16", "99"],
    "i16": ["-32768", "32767", "-1", "0", "300", "-300", "16384", "7"],
    "u16": ["65535", "0", "1", "32768", "32767", "40000", "256", "9"],
    "i32": ["-2147483647 - 1", "2147483647", "-1", "0", "65536", "-70000", "12345", "3"],
    "u32": ["4294967295", "0", "1", "2147483648", "2147483647", "3000000000", "65536", "11"],
    "i64": ["-9223372036854775807 - 1", "9223372036854775807", "-1", "0", "4294967296", "-5000000000", "77", "5"],
    "u64": ["18446744073709551615", "0", "1", "9223372036854775808", "9223372036854775807", "10000000000000", "2",
            "13"],
}


def int_program():
    """Every integer operator on every element kind, with the elements
    rotated per round so that each operator meets each edge value."""
    lines = [PRELUDE]
    calls = []
    for n_kind, (k, n) in enumerate(INT_KINDS):
        t = f"{k}x{n}"
        m = f"m{k[1:]}x{n}"
        vals = INT_VALUES[k]
        a = ", ".join(f"{k}({vals[i % len(vals)]})" for i in range(n))
        b = ", ".join(f"{k}({vals[(i * 3 + 1) % len(vals)]})" for i in range(n))
        size = int(k[1:]) // 8 * n
        v = f"v{n_kind}"
        rotate = ([f"        {v}a = {v}a.{'yx' if n == 2 else 'yzwx'} + {v}b;", f"        {v}b = {v}b + {v}a;"]
                  if n in (2, 4) else [f"        {v}a = {v}b - {v}a;", f"        {v}b = ~{v}b ^ {v}a;"])
        keep = f"h = fold_bytes(h, cast(&s), {size});"
        keep_mask = f"h = fold_bytes(h, cast(&q), {size});"
        groups = [
            [f"{t} s = {v}a + {v}b; {keep}", f"s = {v}a - {v}b; {keep}", f"s = {v}a * {v}b; {keep}",
             f"s = {v}a & {v}b; {keep}", f"s = {v}a | {v}b; {keep}", f"s = {v}a ^ {v}b; {keep}",
             f"s = -{v}a; {keep}", f"s = ~{v}b; {keep}", f"s = {v}a + 3; {keep}", f"s = 5 * {v}b; {keep}",
             f"s = {v}a - {k}(r); {keep}"],
            [f"{t} s = {v}a << {k}(r * 3 + 1); {keep}", f"s = {v}a >> {k}(r * 5 + 2); {keep}",
             f"s = {v}b << {k}({int(k[1:]) - 1} + r); {keep}", f"s = {v}b >> {k}({int(k[1:])} + r); {keep}"],
            [f"{m} q = {v}a == {v}b; {keep_mask}", f"q = {v}a != {v}b; {keep_mask}",
             f"q = {v}a < {v}b; {keep_mask}", f"q = {v}a > {v}b; {keep_mask}",
             f"q = {v}a <= {v}b; {keep_mask}", f"q = {v}a >= {v}b; {keep_mask}",
             f"{m} p = {v}a <= {v}a;",
             f"q = (q & p) | ({v}a == {v}a) ^ ({v}a < {v}b); {keep_mask}", f"q = !q; {keep_mask}"],
        ]
        for g, body in enumerate(groups):
            lines += [f"u64 {v}_{g}(u64 h0) {{", "    u64 h = h0;", f"    {t} {v}a = {t}({a});",
                      f"    {t} {v}b = {t}({b});", "    for r in u32(0)..3 {"]
            lines += ["        " + x for x in body] + rotate + ["    }", "    ret h;", "}"]
            calls.append(f"{v}_{g}")
    return "\n".join(lines) + "\n", calls


def float_program():
    """Float arithmetic, negation and every comparison on f32 and f64
    elements with NaNs of both signs, infinities and signed zeros: the
    result bytes, so a NaN's sign and payload count."""
    lines = [PRELUDE]
    head = ["    f64 zero = 0.0;", "    f64 nan = zero / zero;", "    f64 inf = 1.0 / zero;",
            "    f32 fz = f32(0.0);", "    f32 fnan = fz / fz;", "    f32 finf = f32(1.0) / fz;"]
    kinds = [("f32", 4, "fnan", "finf", "fz"), ("f64", 2, "nan", "inf", "zero"), ("f32", 8, "fnan", "finf", "fz"),
             ("f64", 4, "nan", "inf", "zero")]
    for i, (k, n, nan, inf, z) in enumerate(kinds):
        t = f"{k}x{n}"
        m = f"m{k[1:]}x{n}"
        pool = [f"-{nan}", "1.5", f"-{inf}", f"-{z}", f"{inf}", f"{nan}", f"{k}(0.1)", f"{k}(-3.0)", f"{z}"]
        a = ", ".join(pool[j % len(pool)] for j in range(n))
        b = ", ".join(pool[(j * 2 + 3) % len(pool)] for j in range(n))
        size = int(k[1:]) // 8 * n
        v = f"w{i}"
        lines += [f"u64 {v}(u64 h0) {{", "    u64 h = h0;"] + head + [
            f"    {t} {v}a = {t}({a});",
            f"    {t} {v}b = {t}({b});",
            f"    for r in u32(0)..{len(pool)} {{",
            f"        {t} s = {v}a + {v}b; h = fold_bytes(h, cast(&s), {size});",
            f"        s = {v}a - {v}b; h = fold_bytes(h, cast(&s), {size});",
            f"        s = {v}a * {v}b; h = fold_bytes(h, cast(&s), {size});",
            f"        s = {v}a / {v}b; h = fold_bytes(h, cast(&s), {size});",
            f"        s = -{v}a; h = fold_bytes(h, cast(&s), {size});",
            f"        s = {v}a * 2.0; h = fold_bytes(h, cast(&s), {size});",
            f"        s = 1.0 / {v}b; h = fold_bytes(h, cast(&s), {size});",
            f"        {m} q = {v}a == {v}b; h = fold_bytes(h, cast(&q), {size});",
            f"        q = {v}a != {v}b; h = fold_bytes(h, cast(&q), {size});",
            f"        q = {v}a < {v}b; h = fold_bytes(h, cast(&q), {size});",
            f"        q = {v}a > {v}b; h = fold_bytes(h, cast(&q), {size});",
            f"        q = {v}a <= {v}b; h = fold_bytes(h, cast(&q), {size});",
            f"        q = {v}a >= {v}b; h = fold_bytes(h, cast(&q), {size});",
            f"        {t} c = {v}a; {v}a = {v}b; {v}b = c - {v}b * {k}(0.5);" if n > 4 else
            f"        {t} c = {v}a; {v}a = {v}b.{'yx' if n == 2 else 'yzwx'}; {v}b = c;",
            "    }",
            "    ret h;",
            "}",
        ]
    return "\n".join(lines) + "\n", [f"w{i}" for i in range(len(kinds))]


# Compound assignment with every operator on vectors, elements, swizzles
# and masks; `soa` rows of records, vectors and nested records read,
# assigned and updated through their columns.
PLACES = """\
rec P { f32x4 v; f32 m; i16 k; }
rec R { i32 a; u8 b; f64 c; }
rec Q { P p; u64x2 z; }
u64 assigns(u64 h0) {
    u64 h = h0;
    i32x4 v = i32x4(7, -9, 100000, -2147483647 - 1);
    i32x4 w = i32x4(3, 2, -1, 5);
    u16x8 u = u16x8(1, 65535, 32768, 7, 300, 0, 12, 9);
    f32x4 f = f32x4(1.0, -2.5, 1000.0, 0.1);
    m32x4 m = v > w;
    for r in u32(0)..4 {
        v += w; h = fold_bytes(h, cast(&v), 16);
        v -= 2; v *= w; h = fold_bytes(h, cast(&v), 16);
        v &= i32x4(65535, -1, 255, -256); v |= w; v ^= i32x4(1, 2, 4, 8); h = fold_bytes(h, cast(&v), 16);
        v <<= i32(r + 30); h = fold_bytes(h, cast(&v), 16);
        v >>= i32(r * 9); h = fold_bytes(h, cast(&v), 16);
        v[r] = v[(r + 1) % 4] * 3; v[r % 4] += 5; v[0] <<= 2; v[3] -= v[r];
        h = fold_bytes(h, cast(&v), 16);
        v.yx = w.xy; v.wz += w.xx; v.zy -= w.yy; v.xw *= i32x2(2, 3); v.y = 4; v.wy <<= 1;
        h = fold_bytes(h, cast(&v), 16);
        u <<= u16(r * 5); u >>= u16(17 + r); u += u16(40000); u *= u16x8(1, 2, 3, 4, 5, 6, 7, 8);
        h = fold_bytes(h, cast(&u), 16);
        f /= 3.0; f *= f32x4(1.5, -1.0, 0.25, 8.0); f -= f.wzyx; f += 0.5; f.xz /= f32x2(0.5, 2.0);
        h = fold_bytes(h, cast(&f), 16);
        m &= v < w; m |= v == w; m ^= w >= v;
        h = fold_bytes(h, cast(&m), 16);
        w = w.wxyz;
    }
    ret h;
}
u64 rows(u64 h0) {
    u64 h = h0;
    soa [5]P s;
    soa [3]R t;
    soa [4]Q q;
    for i in usz(0)..5 {
        s[i].v = f32x4(f32(i), 1.0, 2.0, f32(i) * 0.5);
        s[i].m = f32(i);
        s[i].k = i16(i) - 2;
    }
    s[2] = s[4];
    P p = s[1];
    p.m += 1.5;
    p.v.z = 77.0;
    s[3] = p;
    s[1].v += f32x4(0.5, 0.25, 0.125, 1.0);
    s[2].v *= 2.0;
    s[0].v.zw = s[4].v.xy;
    s[4].v[2] = 9.0;
    s[3].v[1] += 1.5;
    s[0].v.yx -= f32x2(1.0, 2.0);
    s[1].m *= 3.0;
    for i in usz(0)..3 { t[i].a = i32(i) * -7; t[i].b = u8(i) + 250; t[i].c = f64(i) / 3.0; }
    R x = t[2];
    t[0] = x;
    t[1].b += 10;
    q[1].p = s[3];
    q[2].z = u64x2(5, 18446744073709551615);
    q[2].z += u64x2(1, 1);
    q[3] = q[1];
    q[3].p.v.w = 0.5;
    q[0].p.v.xyz = q[3].p.v.wzy;
    for i in usz(0)..5 {
        P e = s[i];
        h = fold_bytes(h, cast(&e), 24);
        f32x4 g = s[i].v;
        h = fold_bytes(h, cast(&g), 16);
        h = fold(h, u64(s[i].k) + u64(s.m[i] * 8.0) + u64(s.v.y[i] * 16.0));
    }
    for i in usz(0)..3 { R y = t[i]; h = fold_bytes(h, cast(&y), 16); }
    for i in usz(0)..4 { Q z = q[i]; h = fold_bytes(h, cast(&z), 40); f32x2 k = q[i].p.v.wx; h = fold_bytes(h, cast(&k), 8); }
    ret fold(fold(h, u64(s.len)), u64(q.z.len));
}
"""

# An operand whose later sibling calls a function that changes it: the
# operand is copied before the call, so the result uses its old value.
COPIES = """\
i32 twice(wr i32x4 v) { v = v * 2; ret 3; }
f64 halve(*f64x2 p) { *p = *p * 0.5; ret 0.25; }
u8 inc(wr u8x16 v, u8 k) { v += k; ret k; }
u64 copies(u64 h0) {
    u64 h = h0;
    i32x4 v = i32x4(1, -2, 3, 2147483647);
    i32x4 r = v + twice(wr v);
    h = fold_bytes(h, cast(&r), 16);
    h = fold_bytes(h, cast(&v), 16);
    r = v << twice(wr v);
    h = fold_bytes(h, cast(&r), 16);
    m32x4 m = v > i32x4(1, twice(wr v), 0, 0);
    h = fold_bytes(h, cast(&m), 16);
    r = v * (v - i32x4(twice(wr v), 1, 2, 3));
    h = fold_bytes(h, cast(&r), 16);
    f64x2 d = f64x2(3.0, -8.0);
    f64x2 e = d / halve(&d);
    h = fold_bytes(h, cast(&e), 16);
    h = fold_bytes(h, cast(&d), 16);
    u8x16 b = u8x16(250, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255);
    u8x16 c = b - inc(wr b, 7);
    h = fold_bytes(h, cast(&c), 16);
    h = fold_bytes(h, cast(&b), 16);
    c = b;
    c += inc(wr c, 9);
    h = fold_bytes(h, cast(&c), 16);
    ret h;
}
"""


# Vectors as parameters (by value, `out`, `wr`), in records, arrays and
# behind pointers, a vector made of two halves, and three-element vectors.
VALUES = """\
rec H { i32x4 v; u8 t; }
u64 take(i32x4 v, f64x2 d) { ret u64(v[1]) + u64(d.y); }
nul give(out i32x4 v) { v = i32x4(5, 6, 7, 8); }
nul upd(wr f32x4 v) { v *= 2.0; v.x = 1.0; }
u64 values(u64 h0) {
    u64 h = h0;
    i32x4 a = i32x4(1, 2, 3, 4);
    u64 r = take(a, f64x2(1.0, 2.0));
    i32x4 b;
    give(out b);
    r = r * 100 + u64(b[2]);
    f32x4 f = f32x4(1.0, 2.0, 3.0, 4.0);
    upd(wr f);
    r = r * 100 + u64(f.y + f.x);
    H hv;
    hv.v = a + b;
    hv.v.y = 50;
    hv.v += 1;
    [3]i32x4 arr;
    arr[1] = hv.v;
    arr[1][2] = 9;
    arr[2] = arr[1] - a;
    r = r * 1000 + u64(arr[2][0] + arr[1][2] + hv.v[1]);
    *i32x4 p = &arr[2];
    *p += 3;
    *p = *p * 2;
    r = r * 1000 + u64(arr[2].w + (*p).x);
    i32x4 z;
    r = r + u64(z[3]);
    i32x8 w = i32x8(a, b);
    r = r * 100 + u64(w[5] + w[2]);
    ret fold(h, r);
}
u64 threes(u64 h0) {
    u64 h = h0;
    i32x4 a = i32x4(1, 2, 3, 4);
    u64 r = 0;
    for i in u32(0)..simd.lanes(i32xw) { r += 1; }
    f32x3 t = f32x3(1.0, 2.0, 3.0);
    f32x3 u = t * t + 1.0;
    f64x3 d = f64x3(1.0, 2.0, 3.0);
    d = -d * d;
    ret fold(h, r) * 1000 + u64(u.z) * 10 + u64(-d.y);
}
"""

# Functions whose code is counted: instruction text and how many times it
# stands in the function (one group per element).
SHAPES = """\
nul eq16(*i8x16 a, *i8x16 b, *m8x16 r) { *r = *a == *b; }
nul lt64(*f64x4 a, *f64x4 b, *m64x4 r) { *r = *a < *b; }
nul shl16(*u16x8 a, *u16x8 r) { *r = *a << 3; }
"""
SHAPE_COUNTS = {
    "eq16": [("i32.store8", 16), ("i32.load8_s", 32), ("i32.eq", 16), ("memory.copy", 1)],
    "lt64": [("f64.lt", 4), ("i64.extend_i32_u", 4), ("i64.store", 4)],
    "shl16": [("i32.shl", 8), ("i32.store16", 8), ("i32.load16_u", 8)],
}

PROGRAMS = [("ints", int_program), ("floats", float_program),
            ("places", lambda: (PRELUDE + PLACES, ["assigns", "rows"])),
            ("copies", lambda: (PRELUDE + COPIES + SHAPES, ["copies"])),
            ("values", lambda: (PRELUDE + VALUES, ["values", "threes"]))]


def main():
    zarn = sys.argv[1]
    only = sys.argv[2:]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-vectors-") as tmp:
        for name, make in PROGRAMS:
            if only and name not in only:
                continue
            source, parts = make()
            # Each part is run by the interpreter on its own, from the
            # same start value, as `main` runs it on wasm.
            for part in parts:
                source += f"u64 eval_{part}() {{ ret {part}(14695981039346656037); }}\n"
            src = os.path.join(tmp, name + "_eval.zr")
            with open(src, "w") as f:
                f.write(source)
            tests = []
            for part in parts:
                r = run([zarn, "eval", src, "eval_" + part, "--simd=scalar", "--nan=bits"])
                m = re.match(r"ok (0x[0-9a-f]+)", r.stdout)
                if not m:
                    print(f"{name} {part}: eval: {r.stdout}{r.stderr}")
                    failures += 1
                    break
                tests.append(f" if eval_{part}() != {m.group(1)} {{ ret {len(tests) + 1}; }}")
            if len(tests) != len(parts):
                continue
            program = source + "i32 main() {" + "".join(tests) + " ret 0; }\n"
            for target in ("wasm32", "wasm64"):
                fns = build_and_run(zarn, tmp, name, program, target, False)
                if fns is None:
                    failures += 1
                    continue
                body = [t for part in parts for t in fns.get(part, [])]
                if any(part not in fns for part in parts):
                    print(f"{name} {target}: not every part is listed")
                    failures += 1
                for fn, counts in SHAPE_COUNTS.items() if name == "copies" else []:
                    for text, n in counts:
                        found = sum(1 for t in fns.get(fn, []) if t == text or t.startswith(text + " "))
                        if found != n:
                            print(f"{name} {target}: {fn} has {found} {text}, not {n}")
                            failures += 1
                    body += fns.get(fn, [])
                lanes = [t for t in body if "v128" in t or re.match(r"\w+x\d+\.", t)]
                if lanes:
                    print(f"{name} {target}: vector instructions: {lanes[:3]}")
                    failures += 1
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())

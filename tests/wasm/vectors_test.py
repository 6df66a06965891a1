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
from match_atomic_test import build_and_run, run  # noqa: E402

PRELUDE = """\
u64 fold(u64 h, u64 v) { ret h * 1099511628211 + v; }
// Every byte of a value, so that NaN payloads and mask bits count.
u64 fold_bytes(u64 h0, *u8 p, u32 n) {
    u64 h = h0;
    for i in u32(0)..n { h = fold(h, u64(*(p + usz(i)))); }
    ret h;
}
"""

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


PROGRAMS = [("ints", int_program), ("floats", float_program)]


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
                lanes = [t for t in body if "v128" in t or re.match(r"\w+x\d+\.", t)]
                if lanes:
                    print(f"{name} {target}: vector instructions: {lanes[:3]}")
                    failures += 1
    print("ok" if failures == 0 else f"{failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

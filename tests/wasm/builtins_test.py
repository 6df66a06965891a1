#!/usr/bin/env python3
"""The wasm code of the scalar `bit` and `math` builtins and `simd.lanes`, run under node on
wasm32 and wasm64 and read back with wasm-objdump.

Each program folds many results into one word in `check`; the IR
interpreter (`zarn eval`) gives that word and the program's `main` compares
its own with it. `edges` returns the first failing edge value of the
builtins (0 when all hold), and `sz` the counts of isz/usz, which follow
the target's pointer width (the interpreter's are 64 bits wide).

Usage: builtins_test.py <zarn>
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wasm_support import build_and_run, finish, run  # noqa: E402

BIT_SOURCE = """\
u64 fold(u64 h, u64 v) { ret h * 1099511628211 + v; }
u32 crc_digits() {
    u32 c = 0xFFFFFFFF;
    for i in u8(49)..58 { c = bit.crc32c(c, i); }
    ret c ^ 0xFFFFFFFF;
}
u64 check() {
    u64 h = 14695981039346656037;
    for x in i32(-70)..70 {
        i64 y = i64(x) * 982451653 * 7919;
        h = fold(h, u64(bit.popcount(i8(x)) + bit.clz(i8(x)) * 3 + bit.ctz(i8(x)) * 5));
        h = fold(h, u64(bit.popcount(u16(x)) + bit.clz(i16(x * 300)) * 3 + bit.ctz(u16(x * 64)) * 5));
        h = fold(h, u64(bit.popcount(x) + bit.clz(u32(x)) * 3 + bit.ctz(x) * 5));
        h = fold(h, u64(bit.popcount(y) + bit.clz(u64(y)) * 3 + bit.ctz(y) * 5));
        h = fold(h, u64(bit.crc32c(u32(x), u8(x)) ^ bit.crc32c(u32(y), u16(x)) ^ bit.crc32c(u32(x * 7), u32(y))));
        h = fold(h, u64(bit.crc32c(u32(x), u64(y))));
    }
    ret h;
}
i32 edges() {
    if bit.clz(u8(1)) != 7 { ret 1; }
    if bit.clz(i8(-1)) != 0 { ret 2; }
    if bit.ctz(u16(0)) != 16 { ret 3; }
    if bit.popcount(i16(-1)) != 16 { ret 4; }
    if bit.clz(u64(0)) != 64 { ret 5; }
    if bit.ctz(i32(0)) != 32 { ret 6; }
    if crc_digits() != 0xE3069283 { ret 7; }
    if bit.crc32c(0, u8(0)) != 0 { ret 8; }
    if simd.lanes(u16x16) != 16 { ret 9; }
    if simd.lanes(f64xw) != 4 { ret 10; }
    ret 0;
}
u64 sz() {
    usz m = usz(0) - 1;
    ret u64(bit.popcount(m)) * 1000000 + u64(bit.clz(usz(1))) * 1000 + u64(bit.ctz(isz(0)));
}
"""
SZ = {"wasm32": 32031032, "wasm64": 64063064}

MATH_SOURCE = """\
u64 fold(u64 h, u64 v) { ret h * 1099511628211 + v; }
u64 check() {
    u64 h = 14695981039346656037;
    for i in i32(-20)..20 {
        f64 a = f64(i) * 1.75;
        f32 b = f32(i) * 0.5 + 0.25;
        h = fold(h, u64(i64(math.fmod(a, 3.0) * 1000.0)));
        h = fold(h, u64(i64(math.wrap(a, 2.5) * 1000.0)));
        h = fold(h, u64(i64(math.fmod(b, f32(1.5)) * 1000.0)));
        h = fold(h, u64(i64(math.wrap(b, f32(0.75)) * 1000.0)));
        h = fold(h, u64(i64(math.fmod(b, a + 0.5) * 1000.0)));
        h = fold(h, u64(i64(math.sqrt(a * a) * 1000.0)));
    }
    ret h;
}
i32 edges() {
    f64 m1 = -1.0;
    f64 n = math.sqrt(m1);
    if n == n { ret 1; }
    if math.sqrt(f32(6.25)) != f32(2.5) { ret 2; }
    ret 0;
}
u64 sz() { ret 0; }
"""

# The runtime calls each program's `check` must make, by name.
MATH_CALLS = ["__zarn_math.fmod64", "__zarn_math.wrap64", "__zarn_math.fmod32", "__zarn_math.wrap32"]


def main():
    zarn = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-builtins-") as tmp:
        for name, source in (("bits", BIT_SOURCE), ("maths", MATH_SOURCE)):
            src = os.path.join(tmp, name + "_eval.zr")
            with open(src, "w") as f:
                f.write(source)
            r = run([zarn, "eval", src, "check"])
            m = re.match(r"ok (0x[0-9a-f]+)", r.stdout)
            if not m:
                print(f"{name}: eval: {r.stdout}{r.stderr}")
                failures += 1
                continue
            for target in ("wasm32", "wasm64"):
                sz = SZ[target] if name == "bits" else 0
                program = source + (f"i32 main() {{ i32 e = edges(); if e != 0 {{ ret 10 + e; }}"
                                    f" if sz() != {sz} {{ ret 2; }} if check() != {m.group(1)} {{ ret 1; }} ret 0; }}\n")
                fns = build_and_run(zarn, tmp, name, program, target, False)
                if fns is None:
                    failures += 1
                    continue
                body = fns.get("check", [])
                if name == "maths":
                    calls = " ".join(t for t in body if t.startswith("call "))
                    for callee in MATH_CALLS:
                        if "<" + callee + ">" not in calls:
                            print(f"{name} {target}: no call of {callee} in check: {calls}")
                            failures += 1
                else:
                    wide = "i64.popcnt" if target == "wasm64" else "i32.popcnt"
                    if wide not in fns.get("sz", []):
                        print(f"{name} {target}: the usz count is not {wide}")
                        failures += 1
                    for op in ("i64.popcnt", "i32.clz", "i32.ctz", "i64.ctz"):
                        if op not in body:
                            print(f"{name} {target}: no {op} in check")
                            failures += 1
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The wasm code of `match` and of `atomic` calls, run under node and read
back with wasm-objdump (another toolchain's disassembler), on wasm32 and
wasm64; every module must pass wasm-validate (with threads for atomics).

`match`: each function of MATCH_SOURCE is called over a range of subjects
and the results are folded into one word by `check`, whose value the IR
interpreter (`zarn eval`) gives; the wasm program's `main` compares its own
`check` with that value. The listing shows which functions dispatch by a
`br_table` (and with how many labels) and which by a chain of tests.

Atomics: the interpreter does not run them, so the expected word of
ATOMIC_SOURCE is written here (the Linux x86-64 build prints the same); the
listing must show the threads instructions of each operation and width.

Usage: match_atomic_test.py <zarn>
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wasm_support import build_and_run, finish, run  # noqa: E402

MATCH_SOURCE = """\
enum Color { red, green, blue, black }
u64 t4(i32 x) { match x { 0 { ret 10; } 1 { ret 11; } 2 { ret 12; } 3 { ret 13; } else { ret 14; } } }
u64 c3(i32 x) { match x { 0 { ret 10; } 1 { ret 11; } 2 { ret 12; } else { ret 14; } } }
u64 sp(i32 x) { match x { 0, 31 { ret 1; } 1 { ret 2; } 2 { ret 3; } else { ret 4; } } }
u64 sp41(i32 x) { match x { 0, 1 { ret 1; } 2 { ret 2; } 40 { ret 3; } else { ret 4; } } }
u64 r256(i32 x) { match x { 0..=255 { ret 1; } else { ret 2; } } }
u64 r257(i32 x) { match x { 0..=256 { ret 1; } else { ret 2; } } }
u64 big(u32 x) { match x { 4000000000 { ret 1; } 4000000001..4000000003 { ret 2; } 4000000003 { ret 3; } else { ret 4; } } }
u64 sg(i8 x) { match x { -2 { ret 1; } -1 { ret 2; } 0 { ret 3; } 1 { ret 4; } else { ret 5; } } }
u64 wide(i64 x) { match x { 0 { ret 1; } 1 { ret 2; } 2 { ret 3; } -3..=-1 { ret 4; } 3..100 { ret 6; } else { ret 5; } } }
u64 un(u64 x) { match x { 0..5 { ret 1; } 18446744073709551615 { ret 2; } else { ret 3; } } }
u64 sz(usz x) { match x { 0 { ret 1; } 1 { ret 2; } 2 { ret 3; } 3 { ret 4; } else { ret 5; } } }
u64 col(Color k) { match k { .red { ret 1; } .green { ret 2; } .blue, .black { ret 3; } } }
u64 mixed(i32 x) {
    u64 r = 0;
    match x {
        -3..=-1, 7 { r = 1; }
        0 {
            match x + 1 { 1 { r = 20; } else { r = 21; } }
        }
        1..4 { r = 3; }
        else { r = 9; }
    }
    ret r + 100;
}
u64 first_odd(i32 n) {
    u64 s = 0;
    for i in i32(0)..n {
        match i % 4 {
            0 { nxt; }
            1 { s = s + 1; }
            3 { brk; }
            else { s = s + 10; }
        }
    }
    ret s;
}
// An out parameter assigned by every arm that reaches the end, and a table
// nested in an arm of another table.
nul split(i32 x, out u64 r) {
    match x & 3 {
        0 { r = 1; }
        1 { r = 2; }
        2 {
            match x & 12 { 0 { r = 30; } 4 { r = 31; } 8 { r = 32; } 12 { r = 33; } else { r = 34; } }
        }
        3 { r = 4; }
        else { r = 5; }
    }
}
u64 fold(u64 h, u64 v) { ret h * 1099511628211 + v; }
u64 check() {
    u64 h = 14695981039346656037;
    for x in i32(-300)..300 {
        h = fold(h, t4(x) + c3(x) * 3 + sp(x) * 5 + sp41(x) * 7 + r256(x) * 11 + r257(x) * 13);
        h = fold(h, sg(i8(x)) + wide(i64(x) * 3) * 3 + sz(usz(x & 7)) * 5 + mixed(x) * 7 + first_odd(x & 15) * 11);
        u64 r = 0;
        split(x, out r);
        h = fold(h, un(u64(i64(x))) + col(Color(u32(x & 3))) * 3 + r * 5);
    }
    for k in u32(0)..8 { h = fold(h, big(3999999998 + k)); }
    ret h;
}
"""

# Per function: the br_table label count (not counting the default), or
# None for a chain of tests. sz takes the chain where usz is an i64.
TABLES = {
    "t4": 4, "c3": None, "sp": 32, "sp41": None, "r256": 256, "r257": None,
    "big": 4, "sg": 4, "wide": None, "un": None, "col": 4,
}
# Functions with two tables: the label count of each, outer first.
NESTED_TABLES = {"split": [4, 13]}
TABLES_BY_TARGET = {"wasm32": {"sz": 4}, "wasm64": {"sz": None}}

ATOMIC_SOURCE = """\
u64 check() {
    i32 a = -5;
    i32 old = atomic.add(wr a, 3, .seq_cst);
    i32 prev = atomic.swap(wr a, -7, .seq_cst);
    u64 b = 10;
    u64 ob = atomic.sub(wr b, 1, .seq_cst);
    i32 seen = atomic.load(a, .acquire);
    atomic.store(wr b, 100, .release);
    u64 c = 0xF0;
    u64 o1 = atomic.and(wr c, 0x3C, .relaxed);
    u64 o2 = atomic.or(wr c, 0x101, .relaxed);
    u64 o3 = atomic.xor(wr c, 0xFF, .relaxed);
    u64 o4 = atomic.cas(wr c, 0x1CE, 7, .seq_cst, .relaxed);
    u64 o5 = atomic.cas(wr c, 0x1CE, 9, .seq_cst, .relaxed);
    i32 d = 5;
    i32 o6 = atomic.cas(wr d, 5, -1, .acq_rel, .acquire);
    usz e = 3;
    usz o7 = atomic.add(wr e, 4, .seq_cst);
    atomic.fence(.seq_cst);
    atomic.pause();
    ret u64(i64(old) + i64(prev) + i64(seen)) + (ob << 32) + atomic.load(b, .relaxed) - 100
        + o1 * 3 + o2 * 5 + o3 * 7 + o4 * 11 + o5 * 13 + atomic.load(c, .relaxed) * 17
        + u64(i64(o6)) * 19 + u64(atomic.load(d, .relaxed)) * 23 + u64(o7) * 29 + u64(e) * 31;
}
"""
ATOMIC_EXPECTED = 0xA0000222D

# Instructions the atomics listing must hold, by target (usz follows the
# pointer width).
ATOMIC_OPS = ["i32.atomic.rmw.add 2 0", "i32.atomic.rmw.xchg 2 0", "i64.atomic.rmw.sub 3 0",
              "i32.atomic.load 2 0", "i64.atomic.store 3 0", "i64.atomic.rmw.and 3 0",
              "i64.atomic.rmw.or 3 0", "i64.atomic.rmw.xor 3 0", "i64.atomic.rmw.cmpxchg 3 0",
              "i32.atomic.rmw.cmpxchg 2 0", "i64.atomic.load 3 0", "atomic.fence 0"]
ATOMIC_USZ = {"wasm32": "i32.atomic.rmw.add 2 0", "wasm64": "i64.atomic.rmw.add 3 0"}


def with_main(source, expected):
    return source + f"i32 main() {{ if check() == {expected} {{ ret 0; }} ret 1; }}\n"


def check_tables(fns, target):
    failures = 0
    wanted = dict(TABLES)
    wanted.update(TABLES_BY_TARGET[target])
    for fn, labels in wanted.items():
        tables = [t for t in fns.get(fn, []) if t.startswith("br_table")]
        if labels is None:
            ok = not tables
            # The chain tests with one comparison per pattern.
            ok = ok and any(t in ("i32.eq", "i64.eq", "i32.le_u", "i64.le_u") for t in fns.get(fn, []))
        else:
            # br_table lists every label and then the default.
            ok = len(tables) == 1 and len(tables[0].split()) - 1 == labels + 1
        if not ok:
            print(f"match {target}: {fn}: expected {'a chain' if labels is None else f'a br_table of {labels}'},"
                  f" found {tables or 'no br_table'}")
            failures += 1
    for fn, counts in NESTED_TABLES.items():
        found = [len(t.split()) - 2 for t in fns.get(fn, []) if t.startswith("br_table")]
        if found != counts:
            print(f"match {target}: {fn}: expected tables of {counts} labels, found {found}")
            failures += 1
    # Every variant is named: the place past the arms traps.
    if "unreachable" not in fns.get("col", []):
        print(f"match {target}: col: no unreachable after the arms")
        failures += 1
    # Signed values below zero: the minimum is subtracted first.
    sg = fns.get("sg", [])
    if "i32.const 4294967294" not in sg and "i32.const -2" not in sg:
        print(f"match {target}: sg: the minimum -2 is not subtracted: {sg}")
        failures += 1
    return failures


def main():
    zarn = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-match-") as tmp:
        src = os.path.join(tmp, "ev.zr")
        with open(src, "w") as f:
            f.write(MATCH_SOURCE)
        r = run([zarn, "eval", src, "check"])
        m = re.match(r"ok (0x[0-9a-f]+)", r.stdout)
        if not m:
            print(f"eval: {r.stdout}{r.stderr}")
            return 1
        expected = m.group(1)
        for target in ("wasm32", "wasm64"):
            fns = build_and_run(zarn, tmp, "match", with_main(MATCH_SOURCE, expected), target, False)
            failures += 1 if fns is None else check_tables(fns, target)
            fns = build_and_run(zarn, tmp, "atom", with_main(ATOMIC_SOURCE, hex(ATOMIC_EXPECTED)), target, True)
            if fns is None:
                failures += 1
                continue
            found = fns.get("check", [])
            for op in ATOMIC_OPS + [ATOMIC_USZ[target]]:
                if op not in found:
                    print(f"atomics {target}: no {op} in check")
                    failures += 1
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())

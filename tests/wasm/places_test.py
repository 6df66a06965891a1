#!/usr/bin/env python3
"""The wasm code of places and of the `intrin` module, read back with
wasm-objdump (another toolchain's disassembler) and run under node on both
targets: a field at offset 0 adds nothing and one further on adds its
offset; `s.len` of a slice keeps the length through a scratch local; `a.len`
of an array drops the address and pushes the count; an element of a byte
array is not multiplied and one of a u32 array is, by 4; a sub-slice keeps
its start bound in a local and gives `hi - lo` (plus one for `..=`), with no
test of the bounds, so `a[5..2]` has the wrapped length; the intrinsics are
single instructions (memory.size, memory.grow, memory.fill, memory.copy,
global.get 1). The module must pass wasm-validate and print what the
program computes (the sums are worked out in the comments of PROGRAM).

Usage: places_test.py <zarn>
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wasm_support import HOST, TIME_LIMIT, finish  # noqa: E402

PROGRAM = """\
use io;
use fmt;
use intrin;
rec R { u32 a; u8 b; u64 c; u32 d; }
u32 first(*R r) { ret r.a; }
u32 fourth(*R r) { ret r.d; }
usz slen([]u8 s) { ret s.len; }
usz alen() { [7]u8 a; ret a.len; }
u8 b8(wr [4]u8 a, usz i) { ret a[i]; }
u32 b32(wr [4]u32 a, usz i) { ret a[i]; }
usz sub_len(wr [8]u8 a, usz lo, usz hi) { ret a[lo..hi].len; }
usz sub_len_incl(wr [8]u8 a, usz lo, usz hi) { ret a[lo..=hi].len; }
usz pages() { ret intrin.memory_size(); }
nul show(u64 v) {
    [fmt.HEX_DIGITS]u8 buf;
    io.println(fmt.hex(v, wr buf));
}
nul main() {
    R r;
    r.a = 11; r.b = 250; r.c = 0x123456789; r.d = 44;
    show(u64(first(&r)) + u64(fourth(&r)) * 0x100 + u64(r.b) * 0x10000 + r.c);
    [8]u8 a;
    for i in usz(0)..8 { a[i] = u8(i * 17); }
    [4]u32 w;
    for i in usz(0)..4 { w[i] = u32(i) * 0x01010101; }
    [4]u8 q;
    for i in usz(0)..4 { q[i] = a[i + 4]; }
    show(u64(b8(wr q, 3)) * 0x100000000 + u64(b32(wr w, 3)));
    show(u64(slen(a[1..7])) * 0x100 + u64(alen()));
    show(u64(sub_len(wr a, 2, 5)) * 0x100 + u64(sub_len_incl(wr a, 2, 5)));
    show(u64(sub_len(wr a, 5, 2)));
    []u8 t = a[3..8];
    show(u64(t[0]) * 0x100 + u64(*(t.ptr + 1)));
    usz before = pages();
    usz old = intrin.memory_grow(2);
    show(u64(old == before) * 0x10 + u64(pages() - before));
    usz base = intrin.heap_base();
    show(u64(base >= 4096));
    intrin.memory_fill(&a[0], 0x1AB, 8);
    intrin.memory_copy(&a[2], &q[0], 3);
    show(u64(a[0]) * 0x1000000 + u64(a[2]) * 0x10000 + u64(a[4]) * 0x100 + u64(a[5]));
}
"""

# What main prints: 11 + 44 * 0x100 + 250 * 0x10000 + 0x123456789; q[3]
# (a[7] = 7 * 17) and w[3]; the lengths 6 and 7; 3 and 4; the wrapped
# 2 - 5 (pointer-wide); a[3] and a[4]; memory.grow's old size and the two
# new pages; the heap base at or above the data at 4096; the filled bytes
# (0xab) and a[4], a[5], a[6] copied over a[2], a[3], a[4].
def expected(target):
    wrapped = "fffffffd" if target == "wasm32" else "fffffffffffffffd"
    return ["1243f9394", "7703030303", "607", "304", wrapped, "3344", "12", "1", "ab4466ab"]


# Per function: the instructions that must appear in this order, and the
# instructions that must not appear at all. Pointer-width forms are written
# with "iP." and stand for i32 on wasm32 and i64 on wasm64.
EXPECTED = {
    "first": (["local.get 0", "i32.load 0 0"], ["iP.add"]),
    "fourth": (["local.get 0", "iP.const 16", "iP.add", "i32.load 0 0"], []),
    "slen": (["local.get 0", "local.get 1", "local.set", "drop", "local.get"], []),
    "alen": (["drop", "iP.const 7"], []),
    "b8": (["local.get 0", "local.get 1", "iP.add", "i32.load8_u 0 0"], ["iP.mul"]),
    "b32": (["local.get 0", "local.get 1", "iP.const 4", "iP.mul", "iP.add", "i32.load 0 0"], []),
    "sub_len": (["local.get 0", "local.get 1", "local.tee", "iP.add", "local.get 2", "local.get", "iP.sub",
                 "drop"], ["iP.const 1"]),
    "sub_len_incl": (["local.get 1", "local.tee", "iP.add", "local.get 2", "local.get", "iP.sub", "iP.const 1",
                      "iP.add", "drop"], []),
    "pages": (["memory.size 0"], ["call"]),
    "main": (["memory.grow 0", "global.get 1", "memory.fill 0", "memory.copy 0 0"], []),
}


def functions(listing):
    """Instruction texts per function name (the part after "p.")."""
    out = {}
    current = None
    for line in listing.splitlines():
        m = re.match(r"^[0-9a-f]+ func\[\d+\] <p\.(\w+)>:", line)
        if m:
            current = out.setdefault(m.group(1), [])
            continue
        if " func[" in line and line.endswith(">:"):
            current = None
        if current is not None and "|" in line:
            current.append(line.split("|", 1)[1].strip())
    return out


def matches(text, wanted):
    """An instruction text against a wanted one: whole, or its first words."""
    return text == wanted or text.startswith(wanted + " ")


def in_order(found, wanted):
    k = 0
    for text in found:
        if k < len(wanted) and matches(text, wanted[k]):
            k += 1
    return k == len(wanted)


def main():
    zarn = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-places-") as tmp:
        source = os.path.join(tmp, "p.zr")
        with open(source, "w") as f:
            f.write(PROGRAM)
        for target in ("wasm32", "wasm64"):
            wide = target == "wasm64"
            width = "i64." if wide else "i32."
            out = os.path.join(tmp, f"p-{target}.wasm")
            r = subprocess.run([zarn, "build", "--target", target, "-o", out, source], capture_output=True,
                               text=True, timeout=TIME_LIMIT)
            if r.returncode != 0:
                print(f"{target}: build status {r.returncode}: {r.stderr}")
                failures += 1
                continue
            r = subprocess.run(["wasm-validate", "--enable-memory64", out], capture_output=True, text=True,
                               timeout=TIME_LIMIT)
            if r.returncode != 0:
                print(f"{target}: wasm-validate: {r.stdout}{r.stderr}")
                failures += 1
            r = subprocess.run(["wasm-objdump", "-d", out], capture_output=True, text=True, timeout=TIME_LIMIT)
            found = functions(r.stdout)
            for name, (wanted, absent) in EXPECTED.items():
                wanted = [w.replace("iP.", width) for w in wanted]
                absent = [w.replace("iP.", width) for w in absent]
                body = found.get(name, [])
                if not in_order(body, wanted) or any(matches(t, a) for t in body for a in absent):
                    print(f"{target}: {name} lacks {wanted} or has one of {absent}:\n" + "\n".join(body))
                    failures += 1
            node = ["node"] + (["--experimental-wasm-memory64"] if wide else []) + [HOST, out]
            r = subprocess.run(node, capture_output=True, text=True, timeout=TIME_LIMIT)
            if r.returncode != 0 or r.stdout.split() != expected(target):
                print(f"{target}: node run: status {r.returncode}, printed {r.stdout.split()}, "
                      f"wanted {expected(target)}; {r.stderr}")
                failures += 1
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""`build --lib --target linux`: the relocatable object linked with C.

C calls the exported functions with integer, pointer, f32 and f64 arguments
(some beyond the four Windows x64 register words), the library calls libc
through call thunks, writes through the standard library's io (system-call
stubs inside the object) and reads its own constant data; gcc links the object
into a program whose output is checked. ld.lld accepts the object for a
relocatable link and a shared object; llvm-readelf shows one global function
per export (at its entry thunk), one undefined symbol per C function, and
only PC32 and PLT32 relocations; llvm-objdump disassembles the code; a
function no export reaches leaves no trace in the code. Two declarations of
one C function with different signatures (in two modules) get a call thunk
each and share one undefined symbol.

Usage: lib_test.py <zarn>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

LIBRARY = """use io;
@lib("c") ext i64 labs(i64 v);
@lib("c") ext usz strlen(*u8 s);
@lib("c") ext f64 ldexp(f64 x, i32 e);
i64 scale(i64 v, i64 k) { ret v * k; }
ext i64 add3(i64 a, i64 b, i64 c) { ret a + scale(b, 10) + c * 100; }
ext f64 mix(f32 a, f64 b, i32 k, f64 c) { ret f64(a) * b * 3.5 + f64(k) - c; }
ext f32 half(f32 x) { ret x / 2.0; }
ext i64 sum(*i64 p, usz n) {
    i64 s = 0;
    *i64 q = p;
    for i in usz(0)..n { s += *q; q += 1; }
    ret s;
}
ext usz c_strlen(*u8 s) { ret strlen(s); }
ext i64 c_abs(i64 v) { ret labs(v); }
ext f64 c_ldexp(f64 x, i32 e) { ret ldexp(x, e); }
ext i64 many(i64 a, f64 x, i64 b, f32 y, i64 c, i64 d, i64 e, f64 z) {
    ret a + b * 10 + c * 100 + d * 1000 + e * 10000 + i64(x * 2.0) + i64(y) * 3 + i64(z);
}
ext usz greeting() { []u8 s = "hello, world"; ret s.len * 1000 + usz(s[1]); }
ext u8 narrow(u8 a, i8 b, u16 c, i16 d) { ret u8(i32(a) + i32(b) + i32(c) + i32(d)); }
ext i32 hello() { io.println("hello from zarn"); ret 3; }
"""

UNREACHED = """
i64 unreached(i64 v) {
    i64 s = v;
    for i in i64(0)..v { s = s * 31 + i * 7 - (s >> 3) + labs(i); }
    ret s;
}
"""

USER = r"""#include <stdint.h>
#include <stdio.h>
#include <stddef.h>
int64_t add3(int64_t, int64_t, int64_t);
double mix(float, double, int32_t, double);
float half(float);
int64_t sum(const int64_t*, size_t);
size_t c_strlen(const char*);
int64_t c_abs(int64_t);
double c_ldexp(double, int32_t);
int64_t many(int64_t, double, int64_t, float, int64_t, int64_t, int64_t, double);
size_t greeting(void);
uint8_t narrow(uint8_t, int8_t, uint16_t, int16_t);
int32_t hello(void);
int main(void) {
    int64_t v[5] = {1, 2, 3, 4, -20};
    /* First: the library writes through its own system-call stub, unbuffered. */
    int32_t h = hello();
    printf("add3 %lld\n", (long long)add3(1, 2, 3));
    printf("mix %.3f\n", mix(1.5f, 2.0, -4, 0.25));
    printf("half %.3f\n", (double)half(5.0f));
    printf("sum %lld\n", (long long)sum(v, 5));
    printf("strlen %zu\n", c_strlen("library"));
    printf("abs %lld\n", (long long)c_abs(-42));
    printf("ldexp %.3f\n", c_ldexp(1.5, 4));
    printf("many %lld\n", (long long)many(1, 2.5, 2, 3.0f, 3, 4, 5, 6.0));
    printf("greeting %zu\n", greeting());
    printf("narrow %u\n", (unsigned)narrow(200, -3, 1000, -1100));
    printf("hello %d\n", h);
    return 0;
}
"""

# What C computes for the same calls.
EXPECTED = """hello from zarn
add3 321
mix 6.250
half 2.500
sum -10
strlen 7
abs 42
ldexp 24.000
many 54341
greeting 12101
narrow 97
hello 3
"""

# toupper declared twice: with a u8 parameter (its thunk widens the byte)
# and with an i32 one.
TWO_DECLS = {
    "t.zr": """use tb;
@lib("c") ext i32 toupper(i32 c);
ext i32 upper_both(i32 c, u8 d) { ret toupper(c) * 1000 + tb.upper(d); }
""",
    "tb.zr": """@lib("c") ext i32 toupper(u8 c);
pub i32 upper(u8 c) { ret toupper(c); }
""",
    "t.c": r"""#include <stdint.h>
#include <stdio.h>
int32_t upper_both(int32_t, uint8_t);
int main(void) { printf("%d\n", upper_both('a', 'b')); return 0; }
""",
}

EXPORTS = ["add3", "mix", "half", "sum", "c_strlen", "c_abs", "c_ldexp", "many", "greeting", "narrow", "hello"]
C_FUNCTIONS = ["labs", "strlen", "ldexp"]


def run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=120)


def build(zarn, tmp, name, text):
    with open(os.path.join(tmp, name + ".zr"), "w") as f:
        f.write(text)
    return run([zarn, "build", "--lib", "--target", "linux", "-o", name + ".o", name + ".zr"], tmp)


def text_size(tmp, obj):
    r = run(["llvm-readelf", "-S", obj], tmp)
    m = re.search(r"\.text\s+PROGBITS\s+\S+\s+\S+\s+(\S+)", r.stdout)
    return int(m.group(1), 16) if m else None


def main():
    zarn = os.path.abspath(sys.argv[1])
    for tool in ["gcc", "ld.lld", "llvm-readelf", "llvm-objdump"]:
        if shutil.which(tool) is None:
            print(f"skipped: {tool} not found")
            return 77
    failures = []
    with tempfile.TemporaryDirectory(prefix="zarn-lib-") as tmp:
        r = build(zarn, tmp, "m", LIBRARY)
        if r.returncode != 0 or r.stderr:
            print(f"build --lib: status {r.returncode}\n{r.stderr}")
            return 1
        with open(os.path.join(tmp, "use.c"), "w") as f:
            f.write(USER)
        r = run(["gcc", "-Wall", "use.c", "m.o", "-o", "use"], tmp)
        if r.returncode != 0:
            failures.append(f"gcc link: {r.stderr}")
        else:
            r = run(["./use"], tmp)
            if r.returncode != 0 or r.stdout != EXPECTED:
                failures.append(f"use: status {r.returncode}\n{r.stdout}")

        for argv in (["ld.lld", "-r", "m.o", "-o", "r.o"], ["ld.lld", "-shared", "m.o", "-o", "libm.so"]):
            r = run(argv, tmp)
            if r.returncode != 0 or r.stderr:
                failures.append(f"{' '.join(argv)}: {r.stderr}")

        symbols = run(["llvm-readelf", "-s", "m.o"], tmp).stdout
        globals_ = {}
        for line in symbols.splitlines():
            f = line.split()
            if len(f) == 8 and f[4] == "GLOBAL":
                globals_[f[7]] = (f[3], f[6], int(f[2]))
        for name in EXPORTS:
            kind, section, size = globals_.get(name, ("?", "?", 0))
            if kind != "FUNC" or section != "1" or size == 0:
                failures.append(f"export {name}: {globals_.get(name)}")
        for name in C_FUNCTIONS:
            if globals_.get(name, ("?", "?", 0))[:2] != ("NOTYPE", "UND"):
                failures.append(f"C function {name}: {globals_.get(name)}")
        if set(globals_) != set(EXPORTS) | set(C_FUNCTIONS):
            failures.append(f"globals: {sorted(globals_)}")

        relocs = run(["llvm-readelf", "-r", "m.o"], tmp).stdout
        types = re.findall(r"R_X86_64_\w+", relocs)
        if types.count("R_X86_64_PLT32") != len(C_FUNCTIONS) or set(types) != {"R_X86_64_PLT32", "R_X86_64_PC32"}:
            failures.append(f"relocations: {types}")

        r = run(["llvm-objdump", "-d", "m.o"], tmp)
        if r.returncode != 0 or "<unknown>" in r.stdout or "(bad)" in r.stdout:
            failures.append(f"llvm-objdump: {r.stderr}")

        r = build(zarn, tmp, "u", LIBRARY + UNREACHED)
        if r.returncode != 0:
            failures.append(f"build with an unreached function: {r.stderr}")
        elif text_size(tmp, "u.o") != text_size(tmp, "m.o"):
            failures.append(f"unreached function changed .text: {text_size(tmp, 'u.o')} vs {text_size(tmp, 'm.o')}")

        for name, text in TWO_DECLS.items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        r = run([zarn, "build", "--lib", "--target", "linux", "-o", "t.o", "t.zr"], tmp)
        if r.returncode != 0:
            failures.append(f"two declarations: {r.stderr}")
        else:
            relocs = run(["llvm-readelf", "-r", "t.o"], tmp).stdout
            undefined = run(["llvm-readelf", "-s", "t.o"], tmp).stdout.count("UND toupper")
            if relocs.count("R_X86_64_PLT32") != 2 or undefined != 1:
                failures.append(f"two declarations: {undefined} symbols\n{relocs}")
            r = run(["gcc", "t.c", "t.o", "-o", "t"], tmp)
            out = run(["./t"], tmp).stdout if r.returncode == 0 else r.stderr
            if out != f"{ord('A') * 1000 + ord('B')}\n":
                failures.append(f"two declarations: {out}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Builds Linux libraries with --header and uses their headers from C and C++.

For each program: `zarn build --lib --target linux -o lib.o --header <h>`
must succeed; the header must pass gcc as C11 and g++ as C++20 with every
warning an error (the header is included twice, so the guard is exercised);
then a C program that includes it calls the exports, is linked with the
object by gcc and run, and must print what the table expects: the
prototypes and the library agree on every argument and result. A header
path that names a source file or the library is refused and overwrites
nothing.

Usage: c_header_test.py <zarn>
"""
import os
import subprocess
import sys
import tempfile

STRICT = ["-Wall", "-Wextra", "-Wpedantic", "-Werror"]

# name, header path (relative), zarn source, C statements, expected output.
PROGRAMS = [
    (
        "ints",
        "ints.h",
        """
i64 square(i64 x) { ret x * x; }
ext i32 add(i32 a, i32 b) { ret a + b; }
ext i64 sum_squares(i64 a, i64 b) { ret square(a) + square(b); }
ext u64 widen(u8 lo, u16 mid, u32 hi) { ret u64(hi) * 65536 * 256 + u64(mid) * 256 + u64(lo); }
ext isz step(isz base, usz n) { ret base + isz(n); }
ext i64 second(*i64 p) { *i64 q = p + 1; ret *q; }
ext nul store(*i64 p, i64 v) { *p = v; }
""",
        """
  int64_t cells[2] = {7, -9};
  printf("%d\\n", (int)add(40, 2));
  printf("%lld\\n", (long long)sum_squares(3, -4));
  printf("%llu\\n", (unsigned long long)widen(0x11, 0x2233, 0x44556677));
  printf("%lld\\n", (long long)step(-10, 3));
  printf("%lld\\n", (long long)second(cells));
  store(cells, 123456789012345);
  printf("%lld\\n", (long long)cells[0]);
""",
        "42\n25\n%d\n-7\n-9\n123456789012345\n" % ((0x44556677 << 24) + (0x2233 << 8) + 0x11),
    ),
    (
        "floats",
        "include/float-lib.h",
        """
ext f64 lerp(f64 a, f64 b, f64 t) { ret a + (b - a) * t; }
ext f32 scale(f32 x, i32 k) { ret x * f32(k); }
ext f64 mixed(i32 a, f32 b, i64 c, f64 d) { ret f64(a) + f64(b) + f64(c) + d; }
ext f64 first(*f64 p) { ret *p; }
""",
        """
  double d[1] = {2.5};
  printf("%.3f\\n", lerp(1.0, 3.0, 0.25));
  printf("%.3f\\n", (double)scale(1.5f, -4));
  printf("%.3f\\n", mixed(1, 0.5f, 100, 0.25));
  printf("%.3f\\n", first(d));
""",
        "1.500\n-6.000\n101.750\n2.500\n",
    ),
    (
        "names",
        "sysv_abi",
        """
ext i32 pick(i32 int, i32 int_, i32 _Data, i32 linux) { ret int * 1000 + int_ * 100 + _Data * 10 + linux; }
ext nul nothing() { }
ext *nul same(*nul p) { ret p; }
ext **u8 deref(***u8 p) { ret *p; }
""",
        """
  uint8_t byte = 0;
  uint8_t* one = &byte;
  uint8_t** two = &one;
  nothing();
  printf("%d\\n", (int)pick(1, 2, 3, 4));
  printf("%d\\n", same(&byte) == (void*)&byte);
  printf("%d\\n", deref(&two) == &one);
""",
        "1234\n1\n1\n",
    ),
]


def run(cmd, cwd, what):
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        print("%s: status %d: %s" % (what, r.returncode, " ".join(cmd)))
        print((r.stdout + r.stderr)[:4000])
    return r


def check_program(zarn, tmp, name, header, source, calls, expected):
    work = os.path.join(tmp, name)
    os.makedirs(os.path.join(work, "include"))
    with open(os.path.join(work, "m.zr"), "w") as f:
        f.write(source.lstrip())
    r = run([zarn, "build", "--lib", "--target", "linux", "-o", "lib.o", "--header", header, "m.zr"], work,
            name + ": build")
    if r.returncode != 0:
        return False
    if r.stdout or r.stderr:
        print("%s: the build printed: %s" % (name, r.stdout + r.stderr))
        return False
    ok = True
    for tool, lang, std in (("gcc", "c", "-std=c11"), ("g++", "c++", "-std=c++20")):
        r = run([tool, std] + STRICT + ["-fsyntax-only", "-x", lang, header], work, "%s: %s" % (name, tool))
        ok = ok and r.returncode == 0
    inc = os.path.relpath(os.path.join(work, header), work)
    with open(os.path.join(work, "use.c"), "w") as f:
        f.write('#include <stdio.h>\n#include "%s"\n#include "%s"\n\nint main(void) {\n%s  return 0;\n}\n'
                % (inc, inc, calls))
    for tool, lang, std in (("gcc", "c", "-std=c11"), ("g++", "c++", "-std=c++20")):
        r = run([tool, std] + STRICT + ["-x", lang, "use.c", "-x", "none", "lib.o", "-o", "use_" + lang], work,
                "%s: %s use.c" % (name, tool))
        if r.returncode != 0:
            ok = False
            continue
        r = run(["./use_" + lang], work, "%s: use_%s" % (name, lang))
        if r.returncode != 0 or r.stdout != expected:
            print("%s: use_%s printed %r, expected %r" % (name, lang, r.stdout, expected))
            ok = False
    return ok


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def check_refusals(zarn, tmp):
    """A header path that names a source of the build or the library itself
    is refused with status 2, and no file of the build is overwritten."""
    work = os.path.join(tmp, "refusals")
    os.makedirs(work)
    sources = {"m.zr": b"use u;\next i32 one() { ret u.two() - 1; }\n", "u.zr": b"pub i32 two() { ret 2; }\n",
               "old.o": b"an earlier library\n"}
    # (output, header path, whether the output is then the new library)
    cases = [("lib.o", "m.zr", False), ("lib.o", "./u.zr", False), ("lib.o", "lib.o", False),
             ("old.o", "./old.o", False), ("new.o", "./new.o", True)]
    ok = True
    for output, header, written in cases:
        # Fresh sources each time: one overwritten file must not hide the
        # next case's outcome.
        for name, data in sources.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        r = run([zarn, "build", "--lib", "--target", "linux", "-o", output, "--header", header, "m.zr"], work,
                "refusal of --header " + header)
        if r.returncode != 2 or "refusing to overwrite" not in r.stderr:
            print("--header %s with -o %s: status %d, %r" % (header, output, r.returncode, r.stderr))
            ok = False
        for name, data in sources.items():
            if file_bytes(os.path.join(work, name)) != data:
                print("--header %s with -o %s changed %s" % (header, output, name))
                ok = False
        out = os.path.join(work, output)
        if output not in sources:
            is_library = os.path.exists(out) and file_bytes(out)[:4] == b"\x7fELF"
            if is_library != written or (not written and os.path.exists(out)):
                print("--header %s with -o %s: %s is %s" % (header, output, output,
                                                             "the library" if is_library else "not the library"))
                ok = False
            if os.path.exists(out):
                os.remove(out)
    return ok


def main():
    zarn = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for program in PROGRAMS:
            if not check_program(zarn, tmp, *program):
                failures += 1
        if not check_refusals(zarn, tmp):
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

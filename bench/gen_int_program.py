#!/usr/bin/python3
"""Writes a program of many integer functions twice: as .zr and as C of the
same shape (one function per function, one statement per statement), for
the compile-speed benchmark of `build --target linux` (bench/build_speed.sh).

    gen_int_program.py <out-stem> [functions, default 20000] [seed, default 1]

Each function mixes locals, arithmetic, a range loop, an if/else and a call
of an earlier function; main calls the last one, so every function is
compiled and reachable.
"""
import random
import sys


def main():
    stem = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    r = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    zr = []
    c = ["#include <stdint.h>"]
    for i in range(count):
        k1, k2, k3 = r.randrange(1, 1000), r.randrange(1, 64), r.randrange(2, 9)
        callee = "g%d(a ^ s, b)" % r.randrange(i) if i else "a + b"
        zr += ["u64 g%d(u64 a, u64 b) {" % i,
               "    u64 s = a * %d + b;" % k1,
               "    for j in u64(0)..%d {" % k3,
               "        s = s ^ (s >> %d) + j;" % (k2 % 63 + 1),
               "    }",
               "    if s > b {",
               "        s = s - b;",
               "    } else {",
               "        s = s + %d;" % k2,
               "    }",
               "    ret s + (%s);" % callee if i else "    ret s + a + b;",
               "}"]
        c += ["uint64_t g%d(uint64_t a, uint64_t b) {" % i,
              "    uint64_t s = a * %d + b;" % k1,
              "    for (uint64_t j = 0; j < %d; j++) {" % k3,
              "        s = s ^ ((s >> %d) + j);" % (k2 % 63 + 1),
              "    }",
              "    if (s > b) {",
              "        s = s - b;",
              "    } else {",
              "        s = s + %d;" % k2,
              "    }",
              ("    return s + (%s);" % callee) if i else "    return s + a + b;",
              "}"]
    zr.append("i32 main() { ret i32(g%d(1, 2) & 1); }" % (count - 1))
    c.append("int main(void) { return (int)(g%d(1, 2) & 1); }" % (count - 1))
    with open(stem + ".zr", "w") as f:
        f.write("\n".join(zr) + "\n")
    with open(stem + ".c", "w") as f:
        f.write("\n".join(c) + "\n")


if __name__ == "__main__":
    main()

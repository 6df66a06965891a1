# Construction, element and swizzle reads, swizzle stores and a compound
# swizzle store, run by the interpreter on the expanded form:
# a * b - a = (9, 38, 87, 156); c.zx = c.xz swaps x and z; c.yw += (100,
# 200) gives (87, 138, 9, 356); the result is 87 + 138 * 1000 = 0x21b67.
args: eval --simd=scalar t.zr ev
=== file t.zr
i32 ev() {
    i32x4 a = i32x4(1, 2, 3, 4);
    i32x4 b = i32x4(10, 20, 30, 40);
    i32x4 c = a * b - a;
    c.zx = c.xz;
    c.yw += i32x2(100, 200);
    ret c[0] + c.y * 1000;
}
=== stdout
ok 0x21b67

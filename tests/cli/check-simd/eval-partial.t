# simd.load_n reads the first 3 elements and zeroes the fourth; simd.store_n
# writes the first 2 and leaves a[2] and a[3]. Built and run: the
# interpreter refuses arithmetic on addresses, which the branch-free choice
# between the memory element and the temporary's own element uses.
# 7 * 3 + 0 * 3 + 1 * 32 + 2 * 64 + 7 + 7 * 2 = 202.
args: build --target linux --simd=scalar -o p t.zr
run: ./p
status: 202
=== file t.zr
i32 main() {
    [4]i32 a;
    for i in usz(0)..4 { a[i] = 7; }
    i32x4 v = simd.load_n(&a[0], 3);
    i32x4 w = i32x4(1, 2, 3, 4);
    simd.store_n(&a[0], w, 2);
    ret v[0] + v[1] + v[2] + v[3] * 3 + a[0] * 32 + a[1] * 64 + a[2] + a[3] * 2;
}

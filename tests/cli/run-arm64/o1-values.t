# -O1 code under qemu: values across calls in saved registers, a loop, a
# short-circuit join, a match, slices, narrow arithmetic and a division by
# zero check, with all registers and with one.
args: build -O1 --target linux-arm64 --tests=off -o p t.zr
run: sh -c "qemu-aarch64 ./p; echo status $?"
=== file t.zr
use io;
use fmt;
i64 twice(i64 x) { ret x + x; }
i64 sum([]i64 xs) { i64 s = 0; for i in 0..xs.len { s += xs[i] * twice(i64(i)); } ret s; }
u8 wrap(u8 a, u8 b) { ret a * b + 7; }
i32 pick(i32 k) {
    match k {
        0 { ret 10; }
        1..=4 { ret 20; }
        else { ret 30; }
    }
}
nul show(i64 v) {
    [fmt.DEC_DIGITS]u8 d;
    io.println(fmt.dec_signed(v, wr d));
}
i32 main() {
    [5]i64 a;
    for i in usz(0)..5 { a[i] = i64(i) + 1; }
    i64 s = sum(a[0..5]);
    bool both = s > 10 && s < 1000;
    i64 q = s / 3 - s % 7;
    show(s);
    show(i64(wrap(200, 3)));
    show(i64(pick(0) + pick(3) + pick(9)));
    show(q);
    show(-q >> 2);
    if both { ret 7; }
    ret 1;
}
=== stdout
80
95
60
23
-6
status 7

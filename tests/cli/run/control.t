# match over ranges, deferred calls newest first on both exits, atomics on a
# negative i32 (the old value sign-extended), fmt and bufio. The
# interpreter answers 'fault unsupported' for the atomic add; the rest
# matches it, and the digits read 1234 | 21 | 321 | 15 | 2.
args: build --target linux -o p p.zr
run: ./p
status: 0
=== file p.zr
use io;
use fmt;
use bufio;
u32 classify(i8 v) {
    match v {
        -128..=-1 { ret 1; }
        0 { ret 2; }
        1..=9 { ret 3; }
        else { ret 4; }
    }
}
nul bump(*u32 c, u32 k) { *c = *c * 10 + k; }
u32 deferred(bool early, *u32 c) {
    defer bump(c, 1);
    defer bump(c, 2);
    if early { ret 7; }
    bump(c, 3);
    ret 8;
}
u64 compute() {
    u64 r = u64(classify(-5)) * 1000 + u64(classify(0)) * 100 + u64(classify(7)) * 10 + u64(classify(100));
    u32 counter = 0;
    u32 a = deferred(true, &counter);
    u32 first = counter;
    counter = 0;
    u32 b = deferred(false, &counter);
    i32 x = -3;
    i32 old = atomic.add(wr x, 5, .seq_cst);
    i32 seen = atomic.load(x, .acquire);
    ret r * 100000000 + u64(first) * 1000000 + u64(counter) * 1000 + u64(a + b) * 10 + u64(old + 3 + seen);
}
i32 main() {
    [256]u8 buf;
    bufio.Writer w;
    bufio.stdout_writer(out w, slice(&buf[0], 256));
    [fmt.DEC_DIGITS]u8 digits;
    bufio.write(wr w, fmt.dec(compute(), wr digits));
    bufio.write(wr w, "\n");
    [fmt.HEX_DIGITS]u8 hx;
    bufio.write(wr w, fmt.hex(0xbeef, wr hx));
    bufio.write(wr w, "\n");
    bufio.flush(wr w);
    ret 0;
}
=== stdout
123421321152
beef

# The counting builtins through the interpreter: a signed argument counts
# as its own width's pattern, and a zero gives the width.
args: eval t.zr counts
status: 0
=== file t.zr
u64 counts() {
    i8 m = -1;
    u64 all = 0xFFFFFFFFFFFFFFFF;
    u16 one = 1;
    u32 zero = 0;
    u64 zero64 = 0;
    u8 top = 0x80;
    u64 r = u64(bit.popcount(m));
    r = r * 100 + u64(bit.popcount(all));
    r = r * 100 + u64(bit.clz(one));
    r = r * 100 + u64(bit.clz(zero));
    r = r * 100 + u64(bit.ctz(zero));
    r = r * 100 + u64(bit.ctz(zero64));
    r = r * 100 + u64(bit.ctz(top));
    ret r;
}
=== stdout
ok 0x7dc0376f207

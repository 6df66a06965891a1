# A local variable or a `use` alias named like a builtin module hides it:
# the call is then an ordinary call.
args: build --target linux t.zr
status: 1
=== file t.zr
use bit;
u32 local(u32 math) { ret math.sqrt(math); }
u32 alias(u32 x) { ret bit.popcount(x); }
i32 main() { ret 0; }
=== file bit.zr
pub u32 popcount(u32 x) { ret x; }
=== stderr
t.zr:2:27: error: unknown module `math`; import it with `use math;`

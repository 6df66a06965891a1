# Types that cannot cross the C ABI, each refused at the function's
# token; the parameters are looked at before the result.
args: decls main.zr
status: 1
=== file main.zr
rec R { i32 x; }
@lib("k") ext i32 takes_slice([]u8 s);
@lib("k") ext i32 takes_record(R r);
@lib("k") ext i32 takes_array(*u8 p, [4]i32 a);
@lib("k") ext i32 takes_half(f16 h);
@lib("k") ext i32 takes_vector(f32x4 v);
@lib("k") ext i32 takes_callback(i32 fn(i32) f);
@lib("k") ext []u8 result_slice(*u8 p);
@lib("k") ext f16 result_half([]u8 first);
i32 main() { ret 0; }
=== stderr
main.zr:2:11: error: a slice cannot cross the C ABI; pass a pointer and a length
main.zr:3:11: error: a record cannot cross the C ABI; pass a pointer
main.zr:4:11: error: an array cannot cross the C ABI; pass a pointer
main.zr:5:11: error: `f16` cannot cross the C ABI yet; pass its bits as a `u16`
main.zr:6:11: error: a vector or a mask cannot cross the C ABI; pass a pointer
main.zr:7:11: error: a function value cannot cross the C ABI yet
main.zr:8:11: error: a slice cannot cross the C ABI; pass a pointer and a length
main.zr:9:11: error: a slice cannot cross the C ABI; pass a pointer and a length

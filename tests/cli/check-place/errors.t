# Place diagnostics with their positions: a range is refused as a place
# before its base is checked (`zz` is never looked up); a pointer cannot be
# indexed or sliced; read-only parameters refuse their address and the
# address or assignment of their parts ("elements" after an index, "fields"
# after a field); a `wr` slice parameter has no address; a constant has none
# either (`K`, `m.K`); an index must be a `usz`; an `@atomic` field cannot be
# read as a value; a field of a value cannot be assigned.
args: build --target linux t.zr
status: 1
=== file m.zr
pub K :: 7;
=== file t.zr
use m;
rec R { u32 a; @atomic u32 f; }
rec Q { R r; [4]u16 v; }
K :: 5;
nul range(u32 x) { zz[1..3] = x; }
nul range_addr() { p := &zz[0..=1]; }
u32 ptr_index(*u32 p) { ret p[0]; }
nul ptr_slice(*u32 p) { s := p[0..2]; }
nul not_indexable(u32 x) { v := x[1]; }
*u32 addr_param(u32 x) { ret &x; }
*u32 addr_elem([4]u32 a, usz i) { ret &a[i]; }
*u32 addr_field(R r) { ret &r.a; }
*u16 addr_nested(Q q) { ret &q.v[1]; }
*[]u8 addr_slice(wr []u8 s) { ret &s; }
nul addr_const() { p := &K; }
nul addr_module_const() { p := &m.K; }
nul addr_value(u32 x) { p := &(x + 1); }
u32 index_type(wr [4]u32 a, i32 i) { ret a[i]; }
nul bound_type(wr [4]u32 a, i64 n) { s := a[0..n]; }
u32 atomic_read(wr R r) { ret r.f + 1; }
nul set_field(R r) { r.a = 1; }
nul set_elem([]u32 s) { s[1..3][0] = 1; }
nul set_value(u32 x) { (x + 1).a = 2; }
nul set_len(wr []u32 s) { s.len = 1; }
nul set_whole(wr [2][2]u32 a) { a[0] = a[1]; }
nul rem_zero(wr [4]u32 a) { a[0] %= 0; }
nul rem_float(wr [4]f32 a) { a[0] %= 1.0; }
nul step_nul(wr [2]*nul a) { a[0] += 1; }
nul main() { }
=== stderr
t.zr:5:22: error: a range of elements is not a place; it cannot be assigned or have its address taken
t.zr:6:28: error: a range of elements is not a place; it cannot be assigned or have its address taken
t.zr:7:31: error: a pointer cannot be indexed; make a slice of it with `slice(p, n)`
t.zr:8:33: error: a pointer cannot be sliced; make a slice of it with `slice(p, n)`
t.zr:9:35: error: `u32` cannot be indexed
t.zr:10:31: error: parameter `x` is read-only; its address cannot be taken
t.zr:11:41: error: parameter `a` is read-only; the address of its elements cannot be taken
t.zr:12:30: error: parameter `r` is read-only; the address of its fields cannot be taken
t.zr:13:33: error: parameter `q` is read-only; the address of its elements cannot be taken
t.zr:14:36: error: slice parameter `s` is passed as a pointer and a length; its address cannot be taken
t.zr:15:26: error: `K` is a constant, which has no address
t.zr:16:34: error: `m.K` is a constant, which has no address
t.zr:17:30: error: the address of this expression cannot be taken; it is not a variable, an element, a field or a dereference
t.zr:18:44: error: an index must be a `usz`, found `i32`; write `usz(x)`
t.zr:19:48: error: a bound must be a `usz`, found `i64`; write `usz(x)`
t.zr:20:32: error: field `f` is `@atomic`; use the `atomic` functions to read and write it
t.zr:21:23: error: parameter `r` is read-only; its fields cannot be assigned
t.zr:22:32: error: parameter `s` is read-only; its elements cannot be assigned
t.zr:23:31: error: `.a` cannot be assigned
t.zr:24:28: error: this is not a variable, an element, a field or a dereference
t.zr:25:38: error: not supported by the stage-0 backend yet: assigning a whole array
t.zr:26:34: error: remainder by a constant zero
t.zr:27:35: error: `%=` cannot be applied to `f32`
t.zr:28:35: error: `+=` cannot be applied to `*nul`; `cast` it to a typed pointer first

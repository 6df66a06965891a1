# Call diagnostics, one per function, in source order: arity, unknown
# names and modules, `pub`, record literals, access modes, aliasing,
# read-only places, spread arguments and the builtins' refusals.
args: build --target linux t.zr
status: 1
=== file t.zr
use m;
rec R { u32 a; }
u32 two(u32 a, u32 b) { ret a + b; }
nul setw(wr u32 x) { x = 1; }
nul setw2(wr u32 x, u32 y) { x = y; }
nul fill(wr []u8 s) { s[0] = 1; }
u32 arity() { ret two(1); }
u32 unknown() { ret nope(1); }
u32 no_module() { ret q.f(1); }
u32 private() { ret m.hidden(); }
u32 no_member() { ret m.zz(); }
nul literal() { R(1); }
nul mode(u32 p) { setw(p); }
nul extra_mode(u32 p) { two(wr p, 1); }
nul alias() { u32 x = 1; setw2(wr x, x); }
nul read_only(u32 p) { setw(wr p); }
nul read_only_slice([]u8 s) { fill(wr s); }
nul not_a_place() { setw(wr 5); }
nul spread(u32 p) { two(p, ..p); }
nul not_a_function() { u32 x = 1; x(); }
nul cast_mode() { u32 x = 1; cast(wr x); }
nul cast_unknown(*u8 p) { cast(p); }
*nul slice_nul(*nul p) { ret cast(slice(p, 1).ptr); }
nul address_of_import() { v := GetLastError; }
@lib("kernel32") ext u32 GetLastError();
i32 main() { ret 0; }
=== file m.zr
u32 hidden() { ret 1; }
=== stderr
t.zr:7:22: error: `two` takes 2 arguments, found 1
t.zr:8:21: error: unknown function `nope`
t.zr:9:23: error: unknown module `q`; import it with `use q;`
t.zr:10:22: error: `m.hidden` is not `pub`
t.zr:11:24: error: module `m` has no function `zz`
t.zr:12:17: error: not supported by the stage-0 backend yet: record literals
t.zr:13:24: error: parameter `x` of `setw` takes `wr`, but the argument has no access mode
t.zr:14:32: error: parameter `a` of `two` takes no access mode, but the argument has `wr`
t.zr:15:38: error: `x` is named by two arguments of one call, and one of them is passed as `wr`
t.zr:16:32: error: parameter `p` is read-only; it cannot be passed as `wr`
t.zr:17:39: error: parameter `s` is read-only; it cannot be passed as `wr`
t.zr:18:29: error: an argument passed as `wr` must be a variable, an element, a field or a dereference that can be written
t.zr:19:30: error: not supported by the stage-0 backend yet: spread arguments
t.zr:20:35: error: `x` is not a function
t.zr:21:38: error: `cast` takes no access modes
t.zr:22:31: error: the target type of `cast` is not known here; use it where a pointer or a `usz` is expected, as in `*u8 p = cast(q);`
t.zr:23:41: error: `slice` needs a typed pointer, not `*nul`; `cast` it first
t.zr:24:32: error: the address of the imported function `GetLastError` cannot be taken yet
t.zr:25:18: error: not supported on target linux: kernel32.GetLastError

# `main` takes no parameters and returns `nul` or `i32`; the message stands
# at its declaration, sorted with the body errors.
args: ends t.zr
status: 1
=== file t.zr
u8 main(i32 argc) { ret 0; }
nul g() { u32 x = true; }
=== stderr
t.zr:1:1: error: `main` must be `nul main()` or `i32 main()`
t.zr:2:19: error: expected `u32`, found `bool`

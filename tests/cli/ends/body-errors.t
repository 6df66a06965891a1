# Errors of the bodies end `ends` with 1, each function's where it stands.
args: ends t.zr
status: 1
=== file t.zr
nul main() { }
nul f() { u32 x = true; }
i32 g() { }
=== stderr
t.zr:2:19: error: expected `u32`, found `bool`
t.zr:3:5: error: `g` returns `i32`, but not every path ends with `ret`

# Definite assignment of `out` parameters: the end of the function, a `ret`,
# a read before the assignment, an if without else and a loop body (neither
# counts afterwards), and only the first of two unassigned parameters.
args: build --target linux t.zr
status: 1
=== file t.zr
nul at_end(out i32 p) { }
nul at_ret(out i32 p, bool c) { if c { ret; } p = 1; }
nul read(out i32 p) { p += 1; }
nul one_branch(out i32 p, bool c) { if c { p = 1; } }
nul both(out i32 p, bool c) { if c { p = 1; } else { p = 2; } }
nul in_loop(out i32 p) { for { p = 1; brk; } }
nul first(out i32 a, out i32 b) { }
i32 main() { ret 0; }
=== stderr
t.zr:1:5: error: `out` parameter `p` is not assigned on every path to the end of `at_end`
t.zr:2:40: error: `out` parameter `p` is not assigned on every path to this `ret`
t.zr:3:23: error: `out` parameter `p` is read before it is assigned
t.zr:4:5: error: `out` parameter `p` is not assigned on every path to the end of `one_branch`
t.zr:6:5: error: `out` parameter `p` is not assigned on every path to the end of `in_loop`
t.zr:7:5: error: `out` parameter `a` is not assigned on every path to the end of `first`

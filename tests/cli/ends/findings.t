# Loop and recursion findings of real bodies are "would be an error"
# entries: printed sorted, and `ends` still ends with 0. One per function:
# `both` has an unbounded loop and an unproven self call, and only the loop,
# met first, is reported.
args: ends t.zr
status: 0
=== file t.zr
nul spin(u32 n) {
    u32 i = 0;
    for i < n {
        i += 2;
    }
}
u64 fact(u64 n) {
    if n == 0 { ret 1; }
    ret n * fact(n - 1);
}
i64 sfact(i64 n) {
    if n == 0 { ret 1; }
    ret n * sfact(n - 1);
}
u32 both(u32 n) {
    for { brk; }
    for n > 0 { }
    ret both(n);
}
i32 ping(i32 x) { ret pong(x); }
i32 pong(i32 x) { ret ping(x); }
nul count(u32 n) {
    for i in u32(0)..n { }
    u32 k = n;
    for k > 0 { k -= 1; }
}
nul main() { }
=== stderr
t.zr:3:5: would be an error: this loop might never end: the body never steps `i`; make `i += 1;` one of the body's own statements, or state a bound with `@max(limit)` before the `{`
t.zr:13:13: would be an error: `sfact` calls itself here and the recursion is not proven to end; shrink one parameter on every call, as in `sfact(n - 1)` after `if n == 0 { ret ...; }`, or bound the depth with `@max(depth)` on `sfact`
t.zr:17:5: would be an error: this loop might never end: the body never steps `n`; make `n -= 1;` one of the body's own statements, or state a bound with `@max(limit)` before the `{`
t.zr:20:23: would be an error: `ping` calls `pong` here, which leads back to `ping`; bound the depth with `@max(depth)` on `ping`
t.zr:21:23: would be an error: `pong` calls `ping` here, which leads back to `pong`; bound the depth with `@max(depth)` on `pong`

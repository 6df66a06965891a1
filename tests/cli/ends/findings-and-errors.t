# An error anywhere makes the status 1; the findings are printed with it.
args: ends t.zr
status: 1
=== file t.zr
nul spin() {
    for { }
}
nul f() { u32 x = true; }
nul main() { }
=== stderr
t.zr:2:5: would be an error: this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, or state a bound with `for @max(limit) { }`
t.zr:4:19: error: expected `u32`, found `bool`

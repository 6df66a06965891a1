# --report-ends on a build prints the findings too; the build then goes on
# to machine code and writes the executable.
args: build --report-ends t.zr
=== file t.zr
nul spin() {
    for { }
}
nul main() { }
=== stderr
t.zr:2:5: would be an error: this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, or state a bound with `for @max(limit) { }`

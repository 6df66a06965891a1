# The analyses run only on request: `build` alone reports no loop and
# writes the executable.
args: build t.zr
=== file t.zr
nul spin() {
    for { }
}
nul main() { }

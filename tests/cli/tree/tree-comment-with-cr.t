# A carriage return inside a `//` comment lexes, but a stream cannot hold it:
# `tree` refuses before writing anything.
args: tree main.zr
status: 2
=== file main.zr escaped
nul main() {
    // one\x0dtwo
    ret;
}
=== stderr
zarn: `tree` cannot store `main.zr`: a comment holds a byte that is not printable ASCII, above the construct on line 3

# The second file of the stream cannot be stored: `tree` refuses before
# writing anything, also the first file's record.
args: tree main.zr
status: 2
=== file main.zr
use geo;
nul main() {
    geo.f();
}
=== file geo.zr escaped
pub nul f() {
    // one\x0dtwo
    ret;
}
=== stderr
zarn: `tree` cannot store `geo.zr`: a comment holds a byte that is not printable ASCII, above the construct on line 3

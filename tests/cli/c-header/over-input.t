# A header path that names a source file of the build (the root, or a
# module under another spelling) is refused before anything is written.
args: build --lib --target linux -o m.o --header ./u.zr m.zr
status: 2
=== file m.zr
use u;
ext i32 one() { ret u.two() - 1; }
=== file u.zr
pub i32 two() { ret 2; }
=== stderr
zarn: ./u.zr: refusing to overwrite an input of the build (u.zr); choose another path for --header

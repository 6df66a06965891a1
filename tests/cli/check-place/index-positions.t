# A base that cannot be indexed or sliced is reported at the index
# expression: the `0` of `p[0]`, the `..` of `p[0..2]`.
args: ir t.zr
status: 1
=== file t.zr
nul index(i32 p) { i32 q = p[0]; }
nul sliced(i32 p) { i32 r = p[0..2]; }
nul pointer(*i32 p) { i32 q = p[1 + 1]; }
nul pointer_slice(*i32 p) { i32 r = p[0..=2]; }
=== stderr
t.zr:1:30: error: `i32` cannot be indexed
t.zr:2:32: error: `i32` cannot be sliced
t.zr:3:35: error: a pointer cannot be indexed; make a slice of it with `slice(p, n)`
t.zr:4:40: error: a pointer cannot be sliced; make a slice of it with `slice(p, n)`

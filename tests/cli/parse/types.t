# Every type form, including function types with access modes, tuples and
# the generic forms the parser accepts.
args: parse main.zr
status: 0
=== file main.zr
rec All {
    m.inner.T dotted;
    *i32 ptr;
    []u8 slice;
    [N * 2]f32 arr;
    soa [4]Point cols;
    aos []Point rows;
    i32 fn(wr i32, out u8, f64) cb;
    i32 fn() fn(i32) curried;
    (i32, *u8) pair;
    (i32) grouped;
}
rec Box($T) { $T item; }
Vec(i32) make($T, Num $U y, rec $R r) { [$n]u8 a; Map(i32, []u8) m; f([]u8, $T); ret v; }
=== stdout
(rec All (dotted m.inner.T) (ptr (ptr i32)) (slice (slice u8)) (arr (array (* N 2) f32)) (cols (soa (array 4 Point))) (rows (aos (slice Point))) (cb (fntype ((wr i32) (out u8) f64) i32)) (curried (fntype (i32) (fntype () i32))) (pair (tuple i32 (ptr u8))) (grouped i32))
(rec Box ($T) (item $T))
(fn make ((typeparam $T) (y (Num $U)) (r (rec $R))) (inst Vec i32) (block (let a (array $n u8) -) (let m (inst Map i32 (slice u8)) -) (call f (slice u8) $T) (ret v)))

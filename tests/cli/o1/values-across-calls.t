# Values that live across calls (callee-saved registers), a call of six
# argument words, slices and a float function the generator leaves to the
# baseline generator, built with the allocation check and with one general
# register. The exit status depends on the argument count, so nothing
# folds at compile time; -O0 gives the same status.
args: build -O1 --target linux --tests=off --verify-alloc --regs=1 -o p t.zr
run: ./p a b c
status: 211
=== file t.zr
use os;
i64 step(i64 x) { i64 s = 0; i64 k = x; for k > 0 { s += k; k -= 1; } ret s; }
i64 six(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f) { ret a - b + c - d + e * f; }
i64 total([]i64 v) { i64 s = 0; for i in usz(0)..v.len { s += v[i] * i64(i + 1); } ret s; }
f64 half(i64 x) { ret f64(x) / 2.0; }
i64 keep(i64 a, i64 b) {
    i64 p = step(a);
    i64 q = step(b);
    [4]i64 arr;
    arr[0] = p; arr[1] = q; arr[2] = a; arr[3] = b;
    ret p * a + q * b + six(a, b, p, q, a + b, 2) + total(arr[0..4]) + i64(half(p + q));
}
i32 main() {
    i64 n = i64(os.arg_count());
    ret i32(keep(n, n + 1) % 256);
}

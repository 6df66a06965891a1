# Records through wr, out and pointers, arrays and slices, recursion; the
# value is what `zarn eval p.zr compute` gives (0xe84cf7).
args: build --target linux -o p p.zr
run: ./p
status: 0
=== file p.zr
use io;
rec P { i32 x; i32 y; }
nul scale(wr P p, i32 k) { p.x *= k; p.y *= k; }
nul make(out P p) { p.x = 3; p.y = 4; }
i32 fib(i32 n) { if n < 2 { ret n; } ret fib(n - 1) + fib(n - 2); }
u64 compute() {
    P p;
    make(out p);
    scale(wr p, 5);
    [8]u32 arr;
    for i in usz(0)..8 { arr[i] = u32(i * i); }
    []u32 s = slice(&arr[0], 8);
    u32 sum = 0;
    for i in usz(0)..s.len { sum += s[i]; }
    *P q = &p;
    q.y += 1;
    ret u64(p.x) * 1000000 + u64(p.y) * 10000 + u64(sum) * 100 + u64(fib(10));
}
i32 main() {
    io.print_u64(compute());
    io.println("");
    ret 0;
}
=== stdout
15224055

// The programs of the differential test of the baseline generator.
#pragma once

namespace o0_test {

// Integers of every width: wrapping arithmetic, division with MIN / -1 and
// x % -1, shifts by counts beyond the width, comparisons, conversions,
// compound assignment and short-circuit logic.
inline constexpr const char* kIntegerProgram = R"(
i8 add8(i8 a, i8 b) { ret a + b; }
u8 mul8(u8 a, u8 b) { ret a * b; }
i16 sub16(i16 a, i16 b) { ret a - b; }
u16 add16(u16 a, u16 b) { ret a + b; }
i32 mul32(i32 a, i32 b) { ret a * b; }
u32 add32(u32 a, u32 b) { ret a + b; }
i64 sub64(i64 a, i64 b) { ret a - b; }
u64 mul64(u64 a, u64 b) { ret a * b; }
isz negz(isz a) { ret -a; }
usz notz(usz a) { ret ~a; }
i8 div8(i8 a, i8 b) { ret a / b; }
i8 rem8(i8 a, i8 b) { ret a % b; }
i32 div32(i32 a, i32 b) { ret a / b; }
i32 rem32(i32 a, i32 b) { ret a % b; }
i64 div64(i64 a, i64 b) { ret a / b; }
i64 rem64(i64 a, i64 b) { ret a % b; }
u8 divu8(u8 a, u8 b) { ret a / b; }
u32 remu32(u32 a, u32 b) { ret a % b; }
u64 divu64(u64 a, u64 b) { ret a / b; }
u64 remu64(u64 a, u64 b) { ret a % b; }
u8 shl8(u8 a, u8 n) { ret a << n; }
i8 shr8(i8 a, i8 n) { ret a >> n; }
u16 shr16(u16 a, u16 n) { ret a >> n; }
i32 shl32(i32 a, i32 n) { ret a << n; }
u32 shr32(u32 a, u32 n) { ret a >> n; }
i64 shr64(i64 a, i64 n) { ret a >> n; }
u64 shl64(u64 a, u64 n) { ret a << n; }
u8 bits8(u8 a, u8 b) { ret (a & b) | (a ^ 0x5A); }
i16 neg16(i16 a) { ret -a; }
u32 compl32(u32 a) { ret ~a; }
bool lt32(i32 a, i32 b) { ret a < b; }
bool ltu32(u32 a, u32 b) { ret a < b; }
bool ge64(i64 a, i64 b) { ret a >= b; }
bool leu8(u8 a, u8 b) { ret a <= b; }
bool gtu64(u64 a, u64 b) { ret a > b; }
bool eq16(i16 a, i16 b) { ret a == b; }
bool ne8(i8 a, i8 b) { ret a != b; }
bool logic(bool a, bool b, bool c) { ret a && b || !c; }
i32 widen(i8 a, u16 b) { ret i32(a) * i32(b); }
u8 narrow(i64 a) { ret u8(a); }
i64 compound(i64 a, i64 b) { i64 s = a; s += b; s *= 3; s -= a; s /= 2; ret s; }
)";

// Control flow, calls, memory and atomics: loops, match, recursion, six
// argument words, records and arrays in the frame, slices, pointers and
// their difference both ways, wr and out arguments, defer, and atomics with
// negative i32 old values.
inline constexpr const char* kProgram = R"(
rec P { i32 x; i64 y; u8 z; }
u64 sum_to(u64 n) { u64 s = 0; for i in 0..n { s += i; } ret s; }
i32 sum_range(i32 a, i32 b) { i32 s = 0; for i in a..=b { s += i; } ret s; }
u64 count_down(u64 m) { u64 n = m; u64 k = 0; for n > 0 { n -= 1; k += 2; } ret k; }
i64 find(i64 n) { i64 i = 0; for { if i * i > n { brk; } i += 1; } ret i; }
u8 classify(u8 v) { match v { 1..=10 { ret 1; } 20 { ret 2; } 30..40 { ret 4; } else { ret 3; } } }
i32 smatch(i8 v) { match v { -128..=-1 { ret -1; } 0 { ret 0; } else { ret 1; } } }
i64 fib(i64 n) { if n < 2 { ret n; } ret fib(n - 1) + fib(n - 2); }
i64 many(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f) { ret a - b + c - d + e * f; }
i64 callmany(i64 x) { ret many(x, 2, 3, 4, 5, x + 1) + many(1, x, 1, x, x, x); }
nul setp(wr P p, out i32 o, i64 v) { p.x = 5; p.y = v; o = 7; }
i64 usep(i64 v) { P p; i32 o = 0; setp(wr p, out o, v); ret i64(p.x) + i64(o) + p.y + i64(p.z); }
nul makep(out P p, i64 v) { P q; q.y = v; q.z = 9; p = q; }
i64 recs(i64 v) { P a; makep(out a, v); P b = a; b.y += 1; ret a.y * 100 + b.y + i64(b.z); }
i64 arrays(i64 a, i64 b) { [4]i64 arr; arr[0] = a; arr[1] = b; arr[3] = a * b; i64 s = 0; for i in usz(0)..4 { s += arr[i]; } ret s; }
i64 slices(i64 a, i64 b) { [5]i64 arr; for i in usz(0)..5 { arr[i] = a + i64(i) * b; } []i64 s = arr[1..4]; []i64 t = arr[0..=1]; ret s[0] + s[2] + i64(s.len) * 100 + t[1] + i64(t.len) * 1000; }
i64 sumsl([]i64 s) { i64 t = 0; for i in usz(0)..s.len { t += s[i]; } ret t; }
i64 passsl(i64 a) { [3]i64 arr; arr[0] = a; arr[1] = 2 * a; arr[2] = 3; ret sumsl(arr[0..3]) + sumsl(arr[1..2]); }
u8 strs(usz i) { []u8 s = "hello"; ret s[i]; }
usz strlen() { []u8 s = "hello, world"; ret s.len; }
i64 ptrs(i64 a) { [4]i64 arr; *i64 p = &arr[0]; *p = a; *(p + 2) = a + 1; i64 d = i64(isz(p - &arr[3])); ret arr[0] + arr[2] * 10 + d * 1000; }
i64 pdiff_up(i64 a) { [8]P arr; *P p = &arr[1]; *P q = &arr[6]; ret i64(isz(q - p)) * 10 + i64(isz(p - q)); }
nul bump(wr i64 x) { x += 1; }
nul pair(out i64 a, out i64 b, i64 v) { a = v; b = -v; }
i64 outs(i64 v) { i64 a = 0; i64 b = 0; pair(out a, out b, v); bump(wr a); bump(wr a); ret a * 1000 + b; }
nul inc(wr i64 c) { c += 10; }
i64 deferred(i64 v) { i64 c = v; { defer inc(wr c); c *= 2; } ret c; }
i64 deferret(i64 v) { i64 c = v; if v > 5 { defer inc(wr c); ret c; } ret -c; }
u64 or_const(u64 a) { u64 r = 7; if a * 3 > 100 || true { r = 2; } ret r; }
u64 and_const(u64 a) { u64 r = 7; if a + 5 < 30 && false { r = 2; } ret r; }
i32 at_add(i32 v, i32 d) { i32 x = v; i32 old = atomic.add(wr x, d, .seq_cst); ret old * 1000 + x; }
i32 at_sub(i32 v, i32 d) { i32 x = v; i32 old = atomic.sub(wr x, d, .relaxed); ret old - x; }
i64 at_old_neg(i32 v) { i32 x = v; i64 o = i64(atomic.swap(wr x, 5, .acq_rel)); ret o; }
bool at_cas(i32 v, i32 e, i32 d) { i32 x = v; i32 old = atomic.cas(wr x, e, d, .seq_cst, .relaxed); ret old == e && x == d || old != e && x == v; }
u32 at_bits(u32 v, u32 m) { u32 x = v; u32 a = atomic.and(wr x, m, .seq_cst); u32 b = atomic.or(wr x, 0x100, .seq_cst); u32 c = atomic.xor(wr x, m, .seq_cst); ret a + b * 3 + c * 7 + x; }
i64 at_wide(i64 v, i64 d) { i64 x = v; i64 a = atomic.add(wr x, d, .seq_cst); i64 b = atomic.xor(wr x, d, .relaxed); atomic.store(wr x, b, .seq_cst); atomic.fence(.seq_cst); atomic.pause(); ret a + atomic.load(x, .acquire); }
i32 at_i32_or(i32 v) { i32 x = v; i32 o = atomic.or(wr x, 1, .seq_cst); i32 p = atomic.and(wr x, -2, .seq_cst); ret o + p; }
i64 at_i32_cmp(i32 v) { i32 x = v; if atomic.add(wr x, 1, .seq_cst) < 0 { ret 1; } ret 2; }
)";

// Function values and indirect calls, a frame beyond a page (the stack
// probe), pointer steps, record copies through a pointer, slices of slices
// and of strings, nested loops with brk and nxt, enum match, 64-bit match
// constants, narrow variables, defer in a loop, mixed-width and two-word
// arguments on the stack.
inline constexpr const char* kMoreProgram = R"(
rec Q { i64 a; i64 b; i32 c; u16 d; }
enum Color { red, green, blue }
i64 twice(i64 x) { ret x * 2; }
i64 square(i64 x) { ret x * x; }
i64 apply(i64 fn(i64) f, i64 v) { ret f(v); }
i64 pick(bool which, i64 v) { i64 fn(i64) f = twice; if which { f = square; } ret apply(f, v) + f(1); }
i64 big_frame(i64 v) { [700]i64 arr; for i in usz(0)..700 { arr[i] = i64(i) * v; } i64 s = 0; for i in usz(0)..700 { s += arr[i]; } ret s; }
i64 walk(i64 v) { [6]i64 arr; for i in usz(0)..6 { arr[i] = v + i64(i); } *i64 p = &arr[0]; p += 2; i64 a = *p; p -= 1; ret a * 10 + *p; }
i64 rec_copy(i64 v) { Q x; x.a = v; x.b = -v; x.c = -3; x.d = 65535; Q y; *Q p = &y; *p = x; ret y.a + y.b * 3 + i64(y.c) * 5 + i64(y.d); }
i64 subsub(i64 v) { [8]i64 arr; for i in usz(0)..8 { arr[i] = v * i64(i); } []i64 s = arr[1..7]; []i64 t = s[2..=4]; ret t[0] + t[2] + i64(t.len) * 1000; }
u8 strat(usz i, usz j) { []u8 s = "abcdefghij"; []u8 t = s[i..j]; ret t[0] + u8(t.len); }
u64 nested(u64 n) { u64 s = 0; for i in u64(0)..n { if i % 3 == 0 { nxt; } for j in u64(0)..i { if j > 4 { brk; } s += i * j; } } ret s; }
i32 colors(Color c) { match c { .red { ret 10; } .green { ret 20; } .blue { ret 30; } } }
i32 usecolor(u8 k) { Color c = .red; if k == 1 { c = .green; } if k == 2 { c = .blue; } ret colors(c); }
i64 bigconst(i64 v) { match v { 0x123456789 { ret 1; } -5000000000 { ret 2; } 0x200000000..=0x300000000 { ret 3; } else { ret v + 0x7FFFFFFFFFFF; } } }
bool ptrcmp(usz i, usz j) { [4]u8 arr; *u8 p = &arr[i]; *u8 q = &arr[j]; ret p == q; }
u8 bytevar(u8 v) { u8 x = v; x += 200; u8 y = x; ret y; }
i64 deferloop(i64 n) { i64 c = 0; for i in i64(0)..n { defer inc(wr c); if i == 2 { nxt; } c += 100; } ret c; }
nul inc(wr i64 c) { c += 1; }
i64 mixed_args(i8 a, u16 b, i32 c, bool d, u8 e, i64 f) { i64 r = i64(a) + i64(b) + i64(c) + i64(e) + f; if d { r = -r; } ret r; }
i64 callmixed(i64 v) { ret mixed_args(-3, 60000, -100000, v > 0, 255, v); }
i64 slice_args([]i64 a, []i64 b, i64 k, []u8 c) { ret a[0] + b[1] + k + i64(c.len) + i64(a.len) * 100; }
i64 callslices(i64 v) { [3]i64 x; x[0] = v; x[1] = 2; x[2] = 3; ret slice_args(x[0..3], x[0..2], v * 7, "xyz"); }
)";

// Values that must survive other work: nested calls as arguments, two-word
// call results used directly, compound assignment through pointers and
// elements, short-circuit values as arguments and conditions, narrow
// compound assignment, slices chosen at run time.
inline constexpr const char* kSurvivalProgram = R"(
i64 g(i64 x) { ret x + 1; }
i64 h(i64 x, i64 y) { ret x * 10 + y; }
[]u8 word(bool a) { if a { ret "alpha"; } ret "be"; }
usz wlen([]u8 s) { ret s.len; }
i64 nest(i64 v) { ret h(g(v), h(g(v * 2), g(-v))) + h(v, g(v)); }
usz slice_call(bool a) { ret wlen(word(a)) + wlen(word(!a)) * 10 + word(a).len * 100; }
i64 through(i64 v) { [3]i64 arr; arr[0] = v; arr[1] = 2; arr[2] = 3; *i64 p = &arr[1]; *p += v; *p *= 3; arr[2] -= *p; arr[0] <<= 2; ret arr[0] + arr[1] * 100 + arr[2] * 10000; }
bool logic_args(i64 a, i64 b) { ret h(i64(a > 0 && b > 0), i64(a < 0 || b < 0)) == 10; }
i64 cond_call(i64 a) { if g(a) > 5 && h(a, 1) < 100 { ret 1; } ret 0; }
u16 narrow_compound(u16 v, u16 w) { u16 x = v; x += w; x <<= 3; x /= 3; x -= w; ret x; }
i8 narrow_signed(i8 v, i8 w) { i8 x = v; x *= w; x >>= 1; x %= 7; ret -x; }
usz lens([]u8 a, []u8 b) { []u8 c = a; if b.len > a.len { c = b; } ret c.len * 100 + a.len; }
usz calllens(usz k) { ret lens("abc"[0..k], "defgh"); }
rec Two { u64 a; u64 b; }
u64 mixw(u64 x, u64 y) { ret x * 31 + y; }
u64 prev_pass(u64 s) {
    u64 seed = s; *u64 p = &seed; u64 t = 0;
    for i in u64(0)..4 { u64 w = *p * 3 + mixw(*p, i); t = t * 31 + w; p = &w; }
    ret t;
}
u64 prev_pass_rec(u64 s) {
    [4]Two tab;
    for k in u64(0)..4 { tab[usz(k)].a = k * 7 + s; tab[usz(k)].b = k * 11 + 2; }
    Two first; first.a = s; first.b = 2; *Two q = &first; u64 t = 0;
    for i in u64(0)..6 {
        Two w = tab[usz((q.a + mixw(q.b, i)) & 3)];
        w.a = w.a + q.b * 3; w.b = w.b + q.a; t = t * 31 + w.a * 7 + w.b; q = &w;
    }
    ret t;
}
)";

}  // namespace o0_test

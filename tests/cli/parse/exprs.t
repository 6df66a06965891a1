# Every expression kind, precedence levels, prefix operators over postfix
# chains, argument modes and literals; the string holds a raw tab byte.
args: parse main.zr
status: 0
=== file main.zr escaped
void e() {
    v := 1 + 2 * 3 - a / b % c << 1 >> 2 & m | n ^ k;
    w := !ok && a != b || x == nil && -p.q < ~r;
    c := call(a, wr b, out c, ..rest,);
    d := *ptr[i];
    s := arr[1..n];
    t := f(0..=9);
    u := .Red;
    l := "a\x09b" + 'c' + 1.5e3 + 0x10 + true + false;
    g := m.sub.field(x)[2];
    h := &(a + b);
}
=== stdout
(fn e () void (block (let v - (^ (| (- (+ 1 (* 2 3)) (& (>> (<< (% (/ a b) c) 1) 2) m)) n) k)) (let w - (|| (&& (! ok) (!= a b)) (&& (== x nil) (< (- (field p q)) (~ r))))) (let c - (call call a (wr b) (out c) (.. rest))) (let d - (* (index ptr i))) (let s - (index arr (.. 1 n))) (let t - (call f (..= 0 9))) (let u - .Red) (let l - (+ (+ (+ (+ (+ "a\x09b" 'c') 1.5e3) 0x10) true) false)) (let g - (index (call (field (field m sub) field) x) 2)) (let h - (& (+ a b)))))

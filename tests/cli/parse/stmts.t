# Every statement kind: locals, multiple targets, control flow, asm and the
# assignment operators.
args: parse main.zr
status: 0
=== file main.zr
void body(i32 n) {
    i32 x = 1;
    [8]u8 buf;
    y := 2;
    z :: 3;
    a, b := pair();
    p.x, q[1] = pair();
    x += 2;
    x <<= 1;
    work(x);
    if x < 0 { ret; } elif x == 0 { brk; } else { nxt; }
    when debug { log(); } else when trace { } else { }
    for i in 0..n { }
    for x > 0 { x -= 1; }
    for @max(10) { }
    for { }
    vec v in data { v *= 2; }
    par for i in 0..=n { }
    par { }
    defer close(f);
    defer { }
    match x { 1, 2 { } else { ret 0; } 3 { } }
    { x = 0; }
    asm { mov rax, "q" }
    ret x, y;
}
=== stdout
(fn body ((n i32)) void (block (let x i32 1) (let buf (array 8 u8) -) (let y - 2) (const z 3) (let-multi (a b) (call pair)) (set-multi ((field p x) (index q 1)) (call pair)) (+= x 2) (<<= x 1) (call work x) (if (< x 0) (block (ret)) (if (== x 0) (block brk) (block nxt))) (when debug (block (call log)) (when trace (block) (block))) (for i (.. 0 n) (block)) (while (> x 0) (block (-= x 1))) (loop (@max 10) (block)) (loop (block)) (vec v data (block (*= v 2))) (par (for i (..= 0 n) (block))) (par (block)) (defer (call close f)) (defer (block)) (match x ((1 2) (block)) ((3) (block)) (else (block (ret 0)))) (block (= x 0)) (asm "mov rax, \x22q\x22") (ret (tuple x y))))

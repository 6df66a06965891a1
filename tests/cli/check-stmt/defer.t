# Deferred calls run newest first on every exit: a `ret` emits g, f, then
# the ret (its value kept in a variable across them); the reachable end of
# the block emits both again; brk and nxt emit the loop body's deferred
# calls; a defer after the block's ret is emitted once at the unreachable
# end; a deferred call sees only the names visible at its defer.
args: ir t.zr
status: 1
=== file t.zr
nul f() { }
nul g() { }
nul h(i32 x) { }
nul two(bool c) {
  defer f();
  defer g();
  if c { ret; }
}
i32 kept(i32 v) {
  defer f();
  ret v + 1;
}
nul after_ret() {
  ret;
  defer f();
}
nul in_loop(bool c) {
  i32 a = 1;
  for {
    defer h(a);
    if c { brk; }
    nxt;
  }
}
nul later_name() {
  defer h(b);
  i32 b = 1;
}
=== stdout
fn t.f
  %1 ret
fn t.g
  %1 ret
fn t.h
  %1 param w0
  %2 ret
fn t.two
  %1 param w0
  %2 ldv var0 bool
  %3 brf %2 L0
  %4 call g words 0
  %5 call f words 0
  %6 ret
  %7 label L0
  %8 call g words 0
  %9 call f words 0
  %10 ret
fn t.kept
  %1 param w0
  %2 ldv var0 i32
  %3 const 1
  %4 bin + i32 %2 %3
  %5 var var1 words 1
  %6 stv var1 %4 i32
  %7 call f words 0
  %8 ldv var1 i32
  %9 ret %8
  %10 scope slots 0
fn t.after_ret
  %1 ret
  %2 call f words 0
fn t.in_loop
  %1 param w0
  %2 const 1
  %3 var var1 words 1
  %4 stv var1 %2 i32
  %5 label L0
  %6 ldv var0 bool
  %7 brf %6 L5
  %8 ldv var1 i32
  %9 arg %8 words 1
  %10 call h words 1
  %11 jmp L2
  %12 label L5
  %13 ldv var1 i32
  %14 arg %13 words 1
  %15 call h words 1
  %16 jmp L3
  %17 label L3
  %18 jmp L0
  %19 label L2
  %20 scope slots 0
  %21 ret
=== stderr
t.zr:26:11: error: unknown name `b`

# A statement's message about a value stands at the value's own token: the
# call's `(`, the operator of `a + b`; the place of an assignment likewise.
args: ir t.zr
status: 1
=== file t.zr
nul h() { }
nul init() { x := h(); }
nul place() { h() = 1; }
nul value(i32 a, i32 b) { ret a + b; }
=== stdout
fn t.h
  %1 ret
=== stderr
t.zr:2:20: error: this call returns nothing, so there is no value to store
t.zr:3:16: error: the left side of an assignment must be a variable, an element, a field or a dereference
t.zr:4:33: error: `value` returns nothing; `ret` takes no value

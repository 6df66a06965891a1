# Body errors of a library are printed before the writers would run.
args: ends --lib t.zr
status: 1
=== file t.zr
ext i32 twice(i32 x) { ret true; }
=== stderr
t.zr:1:28: error: expected `i32`, found `bool`

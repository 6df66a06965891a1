# A two-word argument binds both words: the parameter read of the pair and
# its hi take the slice's pointer and length.
args: ir -O1 t.zr
status: 0
=== file t.zr
usz size([]u8 s) { ret s.len; }
usz main([]u8 data) { ret size(data); }
=== stdout
fn t.size
  %1 param w0
  %2 param w1
  %3 ldv var0 []u8
  %4 hi
  %5 len2 %4
  %6 ret %5
fn t.main
  %1 param w0
  %2 param w1
  %3 ldv var0 []u8
  %4 hi
  %5 len2 %4
  %6 ret %5

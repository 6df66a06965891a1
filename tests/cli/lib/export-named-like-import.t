# An export named like a C function the library calls would give the object
# two symbols of one name: the object writer refuses it.
args: build --lib --target linux -o m.o a.zr
status: 1
=== file a.zr
use b;
ext i64 twin(i64 v) { ret b.call_twin(v); }
=== file b.zr
@lib("c") ext i64 twin(i64 v);
pub i64 call_twin(i64 v) { ret twin(v); }
=== stderr
zarn: elfobj: two symbols have the same name

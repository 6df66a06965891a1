# A failing `assume` of another module names that module's file, and its
# message string goes into the report with its escapes unchanged.
args: build --checked --target linux k.zr -o k
run: ./k
status: 3
=== file k.zr
use m;
i32 main() { ret m.pick(i32(os.arg_count()), "ab"); }
use os;
=== file m.zr
pub i32 pick(i32 n, []u8 s)
  assume n >= 2, "at least \"two\"\n";
  assume s.len == 2 &&
         n < 3;
{ ret n; }
=== stderr
m.zr:2:3: assume failed in pick: n >= 2 (at least "two"
)

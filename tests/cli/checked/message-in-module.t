# A failing `assume` of another module names that module's file, and its
# message string goes into the report with its escapes unchanged.
args: build --checked --target linux k.zr -o k
build-says: zarn: examples: 3 run, 0 skipped, 0 failed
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
  test (2, "ab") == 2;
  test (1, "ab") fails;
  test (3, "ab") fails;
{ ret n; }
=== stderr
m.zr:2:3: assume failed in pick: n >= 2 (at least "two"
)

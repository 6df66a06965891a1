# When every `assume` holds the checked program runs as it would unchecked.
args: build --checked --target linux f.zr -o f
build-says: zarn: examples: 2 run, 0 skipped, 0 failed
run: ./f a b
status: 1
=== file f.zr
i32 f(i32 x)
  assume x > 0;
  test (1) == 1;
  test (0) fails;
{ ret x; }
i32 main() { ret f(i32(os.arg_count()) - 2); }
use os;

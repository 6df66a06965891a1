# A checked build for linux-arm64, run under qemu-aarch64: the failing
# `assume` prints where it stands and ends the program with status 3, as
# on x86-64.
args: build --checked --target linux-arm64 f.zr -o f
build-says: zarn: examples: 2 run, 0 skipped, 0 failed
run: qemu-aarch64 ./f
status: 3
=== file f.zr
i32 f(i32 x)
  assume x > 0;
  test (1) == 1;
  test (0) fails;
{ ret x; }
i32 main() { ret f(i32(os.arg_count()) - 2); }
use os;
=== stderr
f.zr:2:3: assume failed in f: x > 0

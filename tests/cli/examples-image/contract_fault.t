# A failed check ends the process with code 3 and its message on standard
# error; in fast mode the buffered lines of the run are not flushed, so the
# reader never sees the failing example as finished.
args: build --tests=off --target linux -o p a.zr
run: ./p
status: 3
=== file a.zr
use __zarn_contract;
i32 main() {
    [4096]u8 space;
    __zarn_contract.Run r;
    __zarn_contract.begin(out r, space[0..4096]);
    __zarn_contract.start(wr r, 0);
    __zarn_contract.example(wr r, 0, 1);
    __zarn_contract.start(wr r, 1);
    __zarn_contract.fault("a.zr:2:3: assume failed in f: x > 0\n");
    __zarn_contract.finish(wr r);
    ret 0;
}
=== stderr
a.zr:2:3: assume failed in f: x > 0

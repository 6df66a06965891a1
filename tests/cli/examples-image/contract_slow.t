# Started with one extra argument the image runs slowly: each start line
# flushes what came before it, so a fault inside an example leaves the
# earlier examples' lines and its own start line as the last output.
args: build --tests=off --target linux -o p a.zr
run: ./p -
status: 3
=== file a.zr
use __zarn_contract;
i32 main() {
    [4096]u8 space;
    __zarn_contract.Run r;
    __zarn_contract.begin(out r, space[0..4096]);
    __zarn_contract.start(wr r, 0);
    __zarn_contract.example(wr r, 0, 1);
    __zarn_contract.result(wr r, 0, 7, 7);
    __zarn_contract.start(wr r, 1);
    __zarn_contract.example(wr r, 1, 0);
    __zarn_contract.fault("stopped\n");
    __zarn_contract.finish(wr r);
    ret 0;
}
=== stdout escaped
\x01S 0
\x01E 0 1
\x01R 0 7 7
\x01S 1\x0a
=== stderr
stopped

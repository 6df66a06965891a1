# The contract runtime writes its protocol lines, each opened by the byte
# 0x01, and the program's own output stays plain text between them. Numbers
# are unsigned decimal; the largest u64 keeps all its digits.
args: build --tests=off --target linux -o p a.zr
run: ./p
status: 0
=== file a.zr
use __zarn_contract;
use io;
i32 main() {
    [4096]u8 space;
    __zarn_contract.Run r;
    __zarn_contract.begin(out r, space[0..4096]);
    __zarn_contract.start(wr r, 0);
    __zarn_contract.example(wr r, 0, 5);
    __zarn_contract.result(wr r, 0, 0, 18446744073709551615);
    __zarn_contract.start(wr r, 4294967295);
    __zarn_contract.text(wr r, 4294967295, "1.5", "2");
    __zarn_contract.note_mask(1, 2);
    __zarn_contract.note_result(1, 2, 3);
    __zarn_contract.finish(wr r);
    io.println("after");
    ret 0;
}
=== stdout escaped
\x01S 0
\x01E 0 5
\x01R 0 0 18446744073709551615
\x01S 4294967295
\x01T 4294967295 1.5 2
\x01D
after\x0a

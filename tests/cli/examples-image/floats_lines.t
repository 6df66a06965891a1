# Float results are compared by bit pattern: equal bits give the R line
# alone; differing bits add a T line with both shortest texts. Two NaNs of
# different payloads differ (both print as NaN), 0.0 and -0.0 differ, and
# an f32 pattern is zero-extended. Line feeds stand for themselves below.
args: build --tests=off --target linux -o p a.zr
run: ./p
status: 0
=== file a.zr
use __zarn_contract;
use __zarn_floats;
use float;
use os;
i32 main() {
    [4096]u8 space;
    __zarn_contract.Run r;
    __zarn_contract.begin(out r, space[0..4096]);
    __zarn_floats.result64(wr r, 0, 1.5, 1.5);
    __zarn_floats.result64(wr r, 1, 0.1 + 0.2, 0.3);
    // Payloads 1 and 2, known only at run time (the program has one argument).
    u64 payload = u64(os.arg_count());
    __zarn_floats.result64(wr r, 2, float.from_bits64(0x7ff8000000000000 | payload), float.from_bits64(0x7ff8000000000001 + payload));
    __zarn_floats.result64(wr r, 3, 0.0, -0.0);
    __zarn_floats.result32(wr r, 4, f32(2.5), f32(2.5));
    __zarn_floats.result32(wr r, 5, f32(1.0) / f32(3.0), f32(0.25));
    __zarn_floats.note_result64(8, 1.0, 2.0);
    __zarn_contract.finish(wr r);
    ret 0;
}
=== stdout escaped
\x01R 0 4609434218613702656 4609434218613702656
\x01R 1 4599075939470750516 4599075939470750515
\x01T 1 0.30000000000000004 0.3
\x01R 2 9221120237041090561 9221120237041090562
\x01T 2 NaN NaN
\x01R 3 0 9223372036854775808
\x01T 3 0.0 -0.0
\x01R 4 1075838976 1075838976
\x01R 5 1051372203 1048576000
\x01T 5 0.33333334 0.25
\x01D\x0a

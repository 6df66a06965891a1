# Counting loops with if/elif; the value is what `zarn eval p.zr compute`
# gives (0xd19).
args: build --target linux -o p p.zr
run: ./p
status: 0
=== file p.zr
use io;
u64 compute() {
    u64 total = 0;
    for i in u32(0)..100 {
        if i % 3 == 0 {
            total += u64(i) * 2;
        } elif i % 5 == 0 {
            total -= 1;
        }
    }
    ret total;
}
i32 main() {
    io.print_u64(compute());
    io.println("");
    ret 0;
}
=== stdout
3353

# The contract runtime always comes from the compiler's own library: a local
# file of that name beside the program is never read.
args: build --tests=off --target linux -o p main.zr
run: ./p
=== file main.zr
use __zarn_contract;
i32 main() {
    __zarn_contract.note_mask(0, 1);
    ret 0;
}
=== file __zarn_contract.zr
use from_local_file;

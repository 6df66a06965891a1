# A runtime module is never read from beside the importer: a local file of
# that name is ignored (its own `use` would fail to load), and the embedded
# text answers, for the default target as well.
args: build --tests=off --target linux -o p main.zr
run: ./p
status: 3
=== file main.zr
use __zarn_contract;
i32 main() { ret __zarn_contract.FAULT_EXIT; }
=== file __zarn_contract.zr
use from_local_file;

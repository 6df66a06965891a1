# A runtime module is never read from beside the importer: a local file of
# that name is ignored, and until the embedded text exists it is not found.
args: build main.zr
status: 1
=== file main.zr
use __zarn_contract;
=== file __zarn_contract.zr
use from_local_file;
=== stderr
main.zr:1:1: error: module `__zarn_contract` not found

# A file beside the importer shadows the embedded module of that name.
args: build main.zr
status: 1
=== file main.zr
use io;
=== file io.zr
use from_local_io;
=== stderr
io.zr:1:1: error: module `from_local_io` not found

# An export that reaches the os module's state (directly or through other
# standard-library functions) cannot work in a Linux library: there is no
# state page. Every user function that calls into it is reported, the
# standard-library functions between are not.
args: build --lib --target linux -o m.o a.zr
status: 1
=== file a.zr
use os;
usz count() { ret os.arg_count(); }
ext usz args_seen() { ret count(); }
ext usz direct() { ret os.arg_count() + 1; }
ext i64 fine(i64 v) { ret v + 1; }
=== stderr
a.zr:2:1: error: not supported in a library yet: `os` keeps its state in the executable's state page
a.zr:4:1: error: not supported in a library yet: `os` keeps its state in the executable's state page

# Examples run in the interpreter see the standard library of the target the
# program is built for: a Windows build's example reads a constant that only
# the Windows `io` has, and the Windows `os` text loads and checks there.
args: examples main.zr
status: 0
=== file main.zr
use io;
use os;
u64 output_handle_id()
    test () == 4294967285;
{
    ret u64(io.STD_OUTPUT);
}
usz largest_read()
    test () == 1048576;
{
    ret os.CHUNK;
}
i32 main() { ret 0; }
=== stdout
; examples 2 run, 0 skipped, 0 failed
pass test main.zr:4:5
pass test main.zr:9:5
=== stderr
zarn: examples: 2 run, 0 skipped, 0 failed

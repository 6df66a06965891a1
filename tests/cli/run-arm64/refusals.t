# Imports the target cannot provide are refused after the compile phase,
# and floats cannot cross an import on this target.
args: build --target linux-arm64 r.zr -o r
status: 1
=== file r.zr
@lib("kernel32") ext nul ExitProcess(u32 code);
@lib("linux") ext f64 sys_getpid();
i32 main() {
    f64 x = sys_getpid();
    ExitProcess(3);
    ret 0;
}
=== stderr
r.zr:1:18: error: not supported on target linux-arm64: kernel32.ExitProcess
r.zr:3:5: error: not supported by the stage-0 backend yet: floating-point arguments or results of an imported function on the linux-arm64 target

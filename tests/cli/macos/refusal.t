# An import that macOS cannot serve is refused after the compile phase,
# the library shown without its ".dll", and no file is written.
args: build --target macos-arm64 r.zr -o r
files-after: r.zr
status: 1
=== file r.zr
use io;
@lib("linux") ext isz sys_getpid();
@lib("kernel32") ext nul ExitProcess(u32 code);
@lib("macos") ext isz sys_fork();
i32 main() {
    io.println("x");
    ret i32(sys_getpid());
}
=== stderr
r.zr:2:15: error: not supported on target macos-arm64: linux.sys_getpid
r.zr:3:18: error: not supported on target macos-arm64: kernel32.ExitProcess
r.zr:4:15: error: not supported on target macos-arm64: macos.sys_fork

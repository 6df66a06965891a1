# Library names are lowered and get ".dll"; a name ending in ".exe" gets
# it too outside a --dll build; a later `@lib` replaces an earlier one.
args: decls main.zr
status: 0
=== file main.zr
@lib("Kernel32") ext u32 GetLastError();
@lib("HOST.exe") ext i32 host_call();
@lib("first") @lib("Second.DLL") ext i32 twice();
@lib("linux") ext i64 sys_getpid();
i32 main() { ret 0; }
=== stdout
module main.zr
fn GetLastError priv import kernel32.dll u32
fn host_call priv import host.exe.dll i32
fn twice priv import second.dll.dll i32
fn sys_getpid priv import linux.dll i64
fn main priv compiled i32

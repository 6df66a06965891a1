# A Windows function has no Linux library counterpart: reported once at the
# import however many included functions call it. A function no export
# reaches is not looked at.
args: build --lib --target linux -o m.o a.zr
status: 1
=== file a.zr
@lib("kernel32") ext *u8 CreateFileW(*u16 name, u32 access, u32 share, *u8 sec, u32 how, u32 flags, *u8 t);
@lib("kernel32") ext i32 Beep(u32 freq, u32 ms);
i32 never() { ret Beep(440, 10); }
ext *u8 open_a(*u16 n, *u8 z) { ret CreateFileW(n, 0, 0, z, 3, 0, z); }
ext *u8 open_b(*u16 n, *u8 z) { ret CreateFileW(n, 1, 0, z, 3, 0, z); }
=== stderr
a.zr:1:18: error: not supported in a library on target linux: kernel32.CreateFileW

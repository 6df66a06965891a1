# On Windows the same import needs no check.
args: ends t.zr
status: 0
=== file t.zr
@lib("kernel32") ext i32 Beep(u32 freq, u32 ms);
nul main() { }

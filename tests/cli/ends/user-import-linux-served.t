# Imports the Linux x86-64 target serves (a system call of its table, a
# kernel32 substitute) pass the target's import check.
args: ends --target linux t.zr
=== file t.zr
@lib("linux") ext isz sys_getpid();
@lib("kernel32") ext *u8 GetStdHandle(u32 which);
nul main() { }

# A float argument or result of an imported function is refused at the
# function that calls it; a float passed to a program function is a bit
# pattern like any other word.
args: build --target linux-riscv64 -o p p.zr
status: 1
files-after: p.zr
=== file p.zr
@lib("linux") ext i64 sys_write(f64 fd, *u8 data, usz n);
f64 half(f64 x) { ret x / 2.0; }
i32 main() {
    f64 one = half(2.0);
    u8 b = 0;
    ret i32(sys_write(one, &b, 0));
}
=== stderr
p.zr:3:5: error: not supported by the stage-0 backend yet: floating-point arguments or results of an imported function on the linux-riscv64 target

# With --nan=bits the NaN of 0/0 is a value: the x86 default NaN.
args: eval t.zr nan --nan=bits
status: 0
=== file t.zr
f64 nan() {
    f64 z = 0.0;
    ret z / z;
}
=== stdout
ok 0xfff8000000000000

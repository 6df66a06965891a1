# Repeating an option keeps the last value: --nan=fault after --nan=bits.
args: eval t.zr --nan=bits nan --nan=fault
status: 1
=== file t.zr
f64 nan() {
    f64 z = 0.0;
    ret z / z;
}
=== stdout
fault nan

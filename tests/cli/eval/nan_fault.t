# A NaN result is the fault nan by default.
args: eval t.zr nan
status: 1
=== file t.zr
f64 nan() {
    f64 z = 0.0;
    ret z / z;
}
=== stdout
fault nan

# Every generic construct is reported, in source order, where it starts.
args: build main.zr
status: 1
=== file main.zr
nul f($T a, Num $U b) {
    Vec(i32) v;
    m.Vec(u8) w;
    f([]u8);
    f($T);
}
rec R { [$n]u8 data; }
=== stderr
main.zr:1:7: error: generics are not supported yet: the compile-time parameter `$T`
main.zr:1:13: error: generics are not supported yet: the compile-time parameter `Num $U`
main.zr:2:5: error: generics are not supported yet: the instance type `Vec(...)`
main.zr:3:5: error: generics are not supported yet: the instance type `m.Vec(...)`
main.zr:4:7: error: generics are not supported yet: a type as an argument
main.zr:5:7: error: generics are not supported yet: the compile-time parameter `$T`
main.zr:7:10: error: generics are not supported yet: the array length `$n`

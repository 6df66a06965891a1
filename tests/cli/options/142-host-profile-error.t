# An error of the profile itself ends with status 1.
args: build --target wasm32 --lib --import-memory -o a.wasm --host profile.txt a.zr
status: 1
=== file profile.txt
module env
func f u8 > i32
=== stderr
profile.txt:2:8: error: unknown type `u8`; the types are i32, i64, f32 and f64

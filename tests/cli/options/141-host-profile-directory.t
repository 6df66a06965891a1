# The profile path names a directory.
args: build --target wasm32 --lib --import-memory -o a.wasm --host . a.zr
status: 2
=== stderr
zarn: .: Is a directory (os error 21)

# The profile file cannot be opened.
args: build --target wasm32 --lib --import-memory -o a.wasm --host missing.txt a.zr
status: 2
=== stderr
zarn: missing.txt: No such file or directory (os error 2)

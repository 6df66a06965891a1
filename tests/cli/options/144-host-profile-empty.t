# An empty profile has an error without a position.
args: build --target wasm64 --lib --import-memory -o a.wasm --host profile.txt a.zr
status: 1
=== file profile.txt


=== stderr
profile.txt: error: the host profile is empty; it starts with `module <name>`

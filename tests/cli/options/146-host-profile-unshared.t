# An unshared profile memory refuses --shared-memory.
args: build --target wasm32 --lib --import-memory -o a.wasm --host profile.txt --shared-memory a.zr
status: 2
=== file profile.txt
module env
memory unshared
=== stderr
zarn: the host profile `profile.txt` has a memory that is not shared; remove `--shared-memory`

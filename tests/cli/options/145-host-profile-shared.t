# A shared profile memory needs --shared-memory.
args: build --target wasm32 --lib --import-memory -o a.wasm --host profile.txt a.zr
status: 2
=== file profile.txt
module env
memory shared
=== stderr
zarn: the host profile `profile.txt` has a shared memory; build with `--shared-memory`

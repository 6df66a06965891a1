# A profile that starts with a byte-order mark is refused.
args: build --target wasm32 --lib --import-memory -o a.wasm --host profile.txt a.zr
status: 1
=== file profile.txt escaped
\xef\xbb\xbfmodule env\x0a
=== stderr
profile.txt:1:1: error: the profile starts with a UTF-8 byte order mark; save it without one

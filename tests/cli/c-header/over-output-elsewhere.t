# The library under another spelling of its path: seen once the library
# exists, and the header is not written over it.
args: build --lib --target linux -o m.o --header ./m.o m.zr
status: 2
=== file m.zr
ext i32 one() { ret 1; }
=== stderr
zarn: ./m.o: refusing to overwrite the output of the build (m.o); choose another path for --header

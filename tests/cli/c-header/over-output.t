# The header path equal to the library's: refused before anything is
# written.
args: build --lib --target linux -o lib/m.a --header lib/m.a m.zr
status: 2
=== file m.zr
ext i32 one() { ret 1; }
=== file lib/keep
=== stderr
zarn: lib/m.a: refusing to overwrite the output of the build (lib/m.a); choose another path for --header

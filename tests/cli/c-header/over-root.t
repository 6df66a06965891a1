# The root source as the header path.
args: build --dll -o m.dll --header m.zr m.zr
status: 2
=== file m.zr
ext i32 one() { ret 1; }
=== stderr
zarn: m.zr: refusing to overwrite an input of the build (m.zr); choose another path for --header

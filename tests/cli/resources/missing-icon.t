# The icon is read after the last line and reported at its own line, before
# the manifest whatever their order; a file that cannot be read gives 2.
args: build --resources r.txt -o p.exe main.zr
status: 2
=== file main.zr
i32 main() { ret 0; }
=== file r.txt
manifest missing.manifest
version 1.2
icon missing.ico
=== stderr
r.txt:3: error: cannot read the icon file `missing.ico`

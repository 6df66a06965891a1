# A manifest that cannot be read gives status 2.
args: build --resources r.txt -o p.exe main.zr
status: 2
=== file main.zr
i32 main() { ret 0; }
=== file r.txt
manifest app.manifest
=== stderr
r.txt:1: error: cannot read the manifest file `app.manifest`

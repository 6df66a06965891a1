# An empty manifest is refused.
args: build --resources r.txt -o p.exe main.zr
status: 1
=== file main.zr
i32 main() { ret 0; }
=== file r.txt
manifest app.manifest
=== file app.manifest
=== stderr
r.txt:1: error: the manifest file `app.manifest` is empty

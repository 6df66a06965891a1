# A DLL is named with -o <file>.dll.
args: build --dll -o a.exe a.zr
status: 2
=== stderr
zarn: `--dll` writes a dynamic-link library; name it with `-o <file>.dll`

# --plain: the same diagnostics without node ids.
args: build --tree --plain --stream main.zrtree --target linux
status: 1
files-after: main.zrtree
=== file main.zrtree from unknown_name.zrtree
=== stderr
main.zr:2:13: error: unknown name `y`

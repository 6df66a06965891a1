# A program with errors ends the command with the phase's status after its
# diagnostics; nothing is listed.
args: layout main.zr
status: 1
=== file main.zr
i32 main() { ret missing; }
=== stderr
main.zr:1:18: error: unknown name `missing`

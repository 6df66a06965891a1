# An import that Linux does not offer stops the AArch64 listing.
args: build --asm --isa aarch64
status: 1
=== file main.zr
@lib("kernel32") ext u32 GetTickCount();

i32 main() {
  ret i32(GetTickCount());
}
=== stderr
main.zr:1:18: error: not supported on target linux-arm64: kernel32.GetTickCount

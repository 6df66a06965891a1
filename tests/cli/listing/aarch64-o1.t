# At -O1 the AArch64 listing shows the register-allocating generator's code.
args: build --asm --isa aarch64 -O1
status: 0
=== file main.zr
i32 main() { ret 0; }
=== stdout
; target aarch64
; os linux
fn main.zr.main:
  ; line 1
  stp x29, x30, [sp, #-16]!
  mov x29, sp
  sub sp, sp, #0x0
  mov x9, #0x0
  mov x0, x9
  mov sp, x29
  ldp x29, x30, [sp], #16
  ret

# The AArch64 listing at -O0: calls named by their function's file and name,
# a Linux system call by its library, constant data as rodata+<offset>,
# labels at branch targets, line comments.
args: build --asm --isa aarch64
status: 0
=== file main.zr
@lib("linux") ext isz sys_write(i32 fd, *u8 data, usz len);

i32 twice(i32 x) { ret x * 2; }

i32 main() {
  []u8 s = "hi\n";
  i32 n = twice(3);
  if n == 6 {
    sys_write(1, s.ptr, s.len);
  }
  ret 0;
}
=== stdout
; target aarch64
; os linux
fn main.zr.twice:
  ; line 3
  stp x29, x30, [sp, #-16]!
  mov x29, sp
  sub sp, sp, #0x10
  str x0, [sp]
  ldrsw x0, [sp]
  str x0, [sp, #8]
  mov x0, #0x2
  mov x2, x0
  ldr x0, [sp, #8]
  mul x0, x0, x2
  sxtw x0, w0
  mov sp, x29
  ldp x29, x30, [sp], #16
  ret
fn main.zr.main:
  ; line 5
  stp x29, x30, [sp, #-16]!
  mov x29, sp
  sub sp, sp, #0x30
  ; line 6
  adrp x0, rodata+0
  add x0, x0, #0x0
  mov x1, #0x3
  str x0, [sp]
  str x1, [sp, #8]
  ; line 7
  mov x0, #0x3
  str x0, [sp, #24]
  ldr x0, [sp, #24]
  bl main.zr.twice
  str x0, [sp, #16]
  ; line 8
  ldrsw x0, [sp, #16]
  str x0, [sp, #24]
  mov x0, #0x6
  mov x2, x0
  ldr x0, [sp, #24]
  cmp x0, x2
  cset w0, eq
  tst w0, #0xff
  b.ne .L5c
  b .L90
  ; .L5c:
  ; line 9
  mov x0, #0x1
  str x0, [sp, #24]
  ldr x0, [sp]
  ldr x1, [sp, #8]
  str x0, [sp, #32]
  ldr x0, [sp]
  ldr x1, [sp, #8]
  mov x0, x1
  str x0, [sp, #40]
  ldr x0, [sp, #24]
  ldr x1, [sp, #32]
  ldr x2, [sp, #40]
  bl linux.sys_write
  ; .L90:
  ; line 11
  mov x0, #0x0
  mov sp, x29
  ldp x29, x30, [sp], #16
  ret

# At -O1 a u32 variable kept in a register is read in place by 32-bit
# arithmetic (imul r15d, ebx; xor r10d, edi), which looks only at the low
# half, instead of through a zero-extending copy; the widening at the ret
# still copies it.
args: build --asm -O1 main.zr
status: 0
=== file main.zr
u32 fold(u32 a, u32 b, u32 n) {
  u32 s = 0;
  for i in u32(0)..n { s = s * a + (b ^ i); }
  ret s;
}
i32 main() { ret i32(fold(3, 4, 5) & 127); }
=== stdout
; target x86-64
; os windows
fn main.zr.fold:
  ; line 1
  push rbp
  mov rbp, rsp
  sub rsp, 96
  mov [rbp-8], rbx
  mov [rbp-16], rsi
  mov [rbp-24], rdi
  mov [rbp-32], r12
  mov [rbp-40], r13
  mov [rbp-48], r14
  mov [rbp-56], r15
  mov rbx, rcx
  mov rsi, rdx
  mov rdi, r8
  ; line 2
  xor r9d, r9d
  mov r12, r9
  ; line 3
  mov r13d, edi
  mov rdi, r9
  mov r14, r13
  cmp rdi, r14
  jae .L65
  ; .L48:
  mov r15, r12
  imul r15d, ebx
  mov r10, rsi
  xor r10d, edi
  lea r12d, [r15+r10]
  inc rdi
  cmp rdi, r14
  jb .L48
  ; .L65:
  ; line 4
  mov r9d, r12d
  mov rax, r9
  mov rbx, [rbp-8]
  mov rsi, [rbp-16]
  mov rdi, [rbp-24]
  mov r12, [rbp-32]
  mov r13, [rbp-40]
  mov r14, [rbp-48]
  mov r15, [rbp-56]
  mov rsp, rbp
  pop rbp
  ret
fn main.zr.main:
  ; line 6
  push rbp
  mov rbp, rsp
  sub rsp, 32
  ; const fold(3, 4, 5) = 534 (1 calls, 88 steps)
  mov r9d, 22
  mov rax, r9
  mov rsp, rbp
  pop rbp
  ret

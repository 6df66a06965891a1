# At -O1 a value passed only as an argument word in rcx, rdx or r8 is
# formed in that register (lea rdx, [rdi+r9]), with no copy. A value only
# returned is still copied to rax: formed there at once, it measured slower
# on a recursive kernel.
args: build --asm -O1 main.zr
status: 0
=== file main.zr
u64 mix(u64 a, u64 b, u64 c) { ret a * 3 + (b ^ c); }
u64 walk(u64 n, u64 k) {
  if n < 2 { ret 0 - k; }
  ret mix(k, n - 1, walk(n - 2, k + n));
}
i32 main() { ret i32(walk(20, 7) & 127); }
=== stdout
; target x86-64
; os windows
fn main.zr.mix:
  ; line 1
  push rbp
  mov rbp, rsp
  sub rsp, 64
  mov [rbp-8], rbx
  mov [rbp-16], rsi
  mov [rbp-24], rdi
  mov [rbp-32], r12
  mov rbx, rcx
  mov rsi, rdx
  mov rdi, r8
  mov r9, rbx
  imul r12, r9, 3
  mov r9, rsi
  mov rsi, r9
  xor rsi, rdi
  lea rax, [r12+rsi]
  mov rbx, [rbp-8]
  mov rsi, [rbp-16]
  mov rdi, [rbp-24]
  mov r12, [rbp-32]
  mov rsp, rbp
  pop rbp
  ret
fn main.zr.walk:
  ; line 2
  push rbp
  mov rbp, rsp
  sub rsp, 64
  mov [rbp-8], rbx
  mov [rbp-16], rsi
  mov [rbp-24], rdi
  mov [rbp-32], r12
  mov rbx, rcx
  mov rsi, rdx
  ; line 3
  cmp rbx, 2
  jae .L49
  xor r9d, r9d
  mov rax, r9
  sub rax, rsi
  mov rbx, [rbp-8]
  mov rsi, [rbp-16]
  mov rdi, [rbp-24]
  mov r12, [rbp-32]
  mov rsp, rbp
  pop rbp
  ret
  ; .L49:
  ; line 4
  mov rdi, rsi
  mov r9, rbx
  lea rsi, [r9-1]
  lea r12, [r9-2]
  lea rdx, [rdi+r9]
  mov rcx, r12
  call main.zr.walk
  mov r9, rax
  imul r12, rdi, 3
  mov rbx, rsi
  xor rbx, r9
  lea rax, [r12+rbx]
  mov rbx, [rbp-8]
  mov rsi, [rbp-16]
  mov rdi, [rbp-24]
  mov r12, [rbp-32]
  mov rsp, rbp
  pop rbp
  ret
fn main.zr.main:
  ; line 6
  push rbp
  mov rbp, rsp
  sub rsp, 32
  ; const walk(20, 7) = 2093 (21 calls, 371 steps)
  mov r9d, 45
  mov rax, r9
  mov rsp, rbp
  pop rbp
  ret

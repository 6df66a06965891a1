# At -O1 each line comment stands before its statement's own code: after a
# call inlined into the statement before it, and the note of a call folded
# at compile time stays with its statement.
args: build --asm -O1 main.zr
status: 0
=== file main.zr
i32 sum(i32 n) {
  i32 s = 0;
  for i in 0..n {
    s = s + i;
  }
  ret s;
}

i32 add1(i32 x) {
  ret x + 1;
}

i32 f(i32 z) {
  i32 a = sum(10);
  i32 b = add1(z);
  i32 c = b * a;
  ret c;
}

i32 main() { ret f(3); }
=== stdout
; target x86-64
; os windows
fn main.zr.sum:
  ; line 1
  push rbp
  mov rbp, rsp
  sub rsp, 80
  mov [rbp-8], rbx
  mov [rbp-16], rsi
  mov [rbp-24], rdi
  mov [rbp-32], r12
  mov [rbp-40], r13
  mov rbx, rcx
  ; line 2
  xor r9d, r9d
  mov rsi, r9
  ; line 3
  movsxd rdi, ebx
  mov rbx, r9
  mov r12, rdi
  cmp rbx, r12
  jge .L53
  ; .L3a:
  ; line 4
  movsxd r9, esi
  movsxd rdi, ebx
  lea rsi, [r9+rdi]
  movsxd rsi, esi
  inc rbx
  cmp rbx, r12
  jl .L3a
  ; .L53:
  ; line 6
  movsxd r9, esi
  mov rax, r9
  mov rbx, [rbp-8]
  mov rsi, [rbp-16]
  mov rdi, [rbp-24]
  mov r12, [rbp-32]
  mov r13, [rbp-40]
  mov rsp, rbp
  pop rbp
  ret
fn main.zr.add1:
  ; line 9
  push rbp
  mov rbp, rsp
  sub rsp, 48
  mov [rbp-8], rbx
  mov [rbp-16], rsi
  mov rbx, rcx
  ; line 10
  movsxd r9, ebx
  lea rax, [r9+1]
  movsxd rax, eax
  mov rbx, [rbp-8]
  mov rsi, [rbp-16]
  mov rsp, rbp
  pop rbp
  ret
fn main.zr.f:
  ; line 13
  push rbp
  mov rbp, rsp
  sub rsp, 64
  mov [rbp-8], rbx
  mov [rbp-16], rsi
  mov [rbp-24], rdi
  mov rbx, rcx
  ; line 14
  ; const sum(10) = 45 (1 calls, 115 steps)
  mov r9d, 45
  ; line 15
  movsxd rsi, ebx
  lea rdi, [rsi+1]
  movsxd rdi, edi
  ; line 16
  imul rax, rdi, 45
  movsxd rax, eax
  ; line 17
  mov rbx, [rbp-8]
  mov rsi, [rbp-16]
  mov rdi, [rbp-24]
  mov rsp, rbp
  pop rbp
  ret
fn main.zr.main:
  ; line 20
  push rbp
  mov rbp, rsp
  sub rsp, 32
  ; const f(3) = 180 (3 calls, 138 steps)
  mov r9d, 180
  mov rax, r9
  mov rsp, rbp
  pop rbp
  ret

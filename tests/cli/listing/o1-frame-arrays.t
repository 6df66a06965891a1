# At -O1 an array in the frame is addressed from rbp directly when its
# address is needed only as the base of loads, stores and element
# addresses: mov byte [rbp+r14-112], 1 and lea rdi, [rbp+r14*4-176]
# instead of forming the array's address in a register first. A constant
# that fits the stored width is stored as an immediate.
args: build --asm -O1 main.zr
status: 0
=== file main.zr
u64 marks(usz n) {
  [64]bool seen;
  [16]u32 cells;
  u64 s = 0;
  for i in usz(0)..16 { cells[i] = 7; }
  for j in usz(0)..n { seen[j & 63] = true; cells[j & 15] = cells[j & 15] * 3; }
  for k in usz(0)..64 { if seen[k] { s += u64(cells[k & 15]); } }
  ret s;
}
i32 main() { ret i32(marks(20) & 127); }
=== stdout
; target x86-64
; os windows
fn main.zr.marks:
  ; line 1
  push rbp
  mov rbp, rsp
  sub rsp, 208
  mov [rbp-8], rbx
  mov [rbp-16], rsi
  mov [rbp-24], rdi
  mov [rbp-32], r12
  mov [rbp-40], r13
  mov [rbp-48], r14
  mov rbx, rcx
  ; line 2
  push rdi
  lea rdi, [rbp-112]
  mov ecx, 8
  xor eax, eax
  rep stosq
  pop rdi
  ; line 3
  push rdi
  lea rdi, [rbp-176]
  mov ecx, 8
  xor eax, eax
  rep stosq
  pop rdi
  ; line 4
  xor r9d, r9d
  mov rsi, r9
  ; line 5
  mov edi, 16
  mov r12, r9
  mov r13, rdi
  cmp r12, 16
  jae .L7d
  ; .L64:
  mov dword [rbp+r12*4-176], 7
  inc r12
  cmp r12, 16
  jb .L64
  ; .L7d:
  ; line 6
  xor r9d, r9d
  mov rdi, rbx
  mov rbx, r9
  mov r12, rdi
  cmp rbx, r12
  jae .Lc4
  ; .L92:
  mov r14, rbx
  and r14, 63
  mov byte [rbp+r14-112], 1
  mov r14, rbx
  and r14, 15
  lea rdi, [rbp+r14*4-176]
  mov r9d, [rdi]
  imul r14d, r9d, 3
  mov [rdi], r14d
  inc rbx
  cmp rbx, r12
  jb .L92
  ; .Lc4:
  ; line 7
  xor r9d, r9d
  mov ebx, 64
  mov rdi, r9
  mov r12, rbx
  cmp rdi, 64
  jae .L106
  ; .Ldc:
  cmp byte [rbp+rdi-112], 0
  je .Lf9
  mov r14, rdi
  and r14, 15
  mov ebx, [rbp+r14*4-176]
  add rsi, rbx
  ; .Lf9:
  inc rdi
  cmp rdi, 64
  jb .Ldc
  ; .L106:
  ; line 8
  mov rax, rsi
  mov rbx, [rbp-8]
  mov rsi, [rbp-16]
  mov rdi, [rbp-24]
  mov r12, [rbp-32]
  mov r13, [rbp-40]
  mov r14, [rbp-48]
  mov rsp, rbp
  pop rbp
  ret
fn main.zr.main:
  ; line 10
  push rbp
  mov rbp, rsp
  sub rsp, 32
  ; const marks(20) = 756 (1 calls, 1699 steps)
  mov r9d, 116
  mov rax, r9
  mov rsp, rbp
  pop rbp
  ret

# At -O1 a range loop whose counter and bound lost their registers steps
# and tests them in their slots (inc qword [slot], cmp reg, [slot]), and a
# variable read from its slot is loaded straight into the value's register
# in the value's width (mov r32, [slot] for a u32). The innermost loop,
# which calls nothing, keeps its spilled sum and factor in r8 and rdx: loaded
# before it, stored back after it.
args: build --asm -O1 main.zr
status: 0
=== file main.zr
u64 walk(u64 n, u64 m, u64 q, u32 scale, u32 bias) {
  u64 s = 0;
  u64 t = 1;
  for i in u64(0)..n {
    for j in u64(0)..m {
      for k in u64(0)..q {
        u32 v = u32(i + j + k) * scale + bias;
        u32 w = (v ^ bias) - scale;
        s = s + u64(v) + i * j + w;
        t = t * 3 + s + k * w;
      }
    }
  }
  ret s ^ t;
}

i32 main() { ret i32(walk(3, 4, 5, 6, 7) & 127); }
=== stdout
; target x86-64
; os windows
fn main.zr.walk:
  ; line 1
  push rbp
  mov rbp, rsp
  sub rsp, 160
  mov [rbp-8], rbx
  mov [rbp-16], rsi
  mov [rbp-24], rdi
  mov [rbp-32], r12
  mov [rbp-40], r13
  mov [rbp-48], r14
  mov [rbp-56], r15
  mov rbx, rcx
  mov [rbp-64], rdx
  mov [rbp-72], r8
  mov [rbp-80], r9
  mov rax, [rbp+48]
  mov [rbp-88], rax
  ; line 2
  xor r9d, r9d
  mov r14, r9
  ; line 3
  mov r15d, 1
  mov [rbp-96], r15
  ; line 4
  mov [rbp-104], r9
  mov [rbp-112], rbx
  mov rax, [rbp-104]
  cmp rax, [rbp-112]
  jae .L128
  ; .L64:
  ; line 5
  mov r15, [rbp-64]
  xor eax, eax
  mov [rbp-120], rax
  mov [rbp-128], r15
  mov rax, [rbp-120]
  cmp rax, [rbp-128]
  jae .L116
  ; .L80:
  ; line 6
  mov r15, [rbp-72]
  mov r8, [rbp-96]
  mov rdx, [rbp-80]
  xor eax, eax
  mov r11, rax
  mov rdi, r15
  mov r15, [rbp-104]
  mov rbx, [rbp-120]
  lea rsi, [r15+rbx]
  mov r9, r15
  imul r9, rbx
  cmp r11, rdi
  jae .L104
  ; .Lb0:
  ; line 7
  lea r15, [rsi+r11]
  mov r13d, r15d
  mov r12, r13
  imul r12d, edx
  mov r13d, [rbp-88]
  add r12d, r13d
  ; line 8
  mov r10d, r12d
  mov r12, r10
  xor r12d, r13d
  sub r12d, edx
  ; line 9
  lea r13, [r14+r10]
  add r13, r9
  mov r15d, r12d
  lea r14, [r13+r15]
  ; line 10
  imul r10, r8, 3
  lea r13, [r10+r14]
  mov r12, r11
  imul r12, r15
  lea r8, [r13+r12]
  inc r11
  cmp r11, rdi
  jb .Lb0
  mov [rbp-96], r8
  ; .L104:
  inc qword [rbp-120]
  mov rax, [rbp-120]
  cmp rax, [rbp-128]
  jb .L80
  ; .L116:
  inc qword [rbp-104]
  mov rax, [rbp-104]
  cmp rax, [rbp-112]
  jb .L64
  ; .L128:
  ; line 14
  mov rbx, [rbp-96]
  mov rax, r14
  xor rax, rbx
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
  ; line 17
  push rbp
  mov rbp, rsp
  sub rsp, 32
  ; const walk(3, 4, 5, 6, 7) = 16871110139115272477 (1 calls, 2934 steps)
  mov r9d, 29
  mov rax, r9
  mov rsp, rbp
  pop rbp
  ret

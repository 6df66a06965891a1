# The listing of a program at -O0: calls named by their function's file and
# name, imports by their library, constant data as rodata+<offset>, labels
# at branch targets, line comments (with the file name for another module).
args: build --asm
status: 0
=== file main.zr
use other;

@lib("kernel32") ext u32 GetTickCount();

i32 count([]u8 s) { ret i32(s.len); }

i32 main() {
  u32 t = GetTickCount();
  if t == 0 {
    ret other.twice(count("abc"));
  }
  ret 0;
}
=== file other.zr
pub i32 twice(i32 x) {
  ret x * 2;
}
=== stdout
; target x86-64
; os windows
fn main.zr.count:
  ; line 5
  push rbp
  mov rbp, rsp
  sub rsp, 32
  mov [rbp+16], rcx
  mov [rbp+24], rdx
  mov rax, [rbp+16]
  mov rdx, [rbp+24]
  mov rax, rdx
  movsxd rax, eax
  mov rsp, rbp
  pop rbp
  ret
fn main.zr.main:
  ; line 7
  push rbp
  mov rbp, rsp
  sub rsp, 64
  ; line 8
  call qword [kernel32.GetTickCount]
  mov eax, eax
  mov [rbp-8], rax
  ; line 9
  mov eax, [rbp-8]
  mov [rbp-16], rax
  xor eax, eax
  mov rcx, rax
  mov rax, [rbp-16]
  cmp rax, rcx
  sete al
  movzx eax, al
  test al, al
  je .L6b
  ; line 10
  lea rax, [rodata+0]
  mov edx, 3
  mov [rbp-24], rax
  mov [rbp-16], rdx
  mov rcx, [rbp-24]
  mov rdx, [rbp-16]
  call main.zr.count
  mov [rbp-16], rax
  mov rcx, [rbp-16]
  call other.zr.twice
  mov rsp, rbp
  pop rbp
  ret
  ; .L6b:
  ; line 12
  xor eax, eax
  mov rsp, rbp
  pop rbp
  ret
fn other.zr.twice:
  ; line other.zr:1
  push rbp
  mov rbp, rsp
  sub rsp, 48
  mov [rbp+16], rcx
  ; line other.zr:2
  movsxd rax, dword [rbp+16]
  mov [rbp-8], rax
  mov eax, 2
  mov rcx, rax
  mov rax, [rbp-8]
  imul rax, rcx
  movsxd rax, eax
  mov rsp, rbp
  pop rbp
  ret

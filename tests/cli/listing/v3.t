# x86-64-v3 at -O1: VEX-encoded float code.
args: build --asm --isa x86-64-v3 -O1 main.zr
status: 0
=== file main.zr
f64 mix(f64 a, f64 b) { ret a * b + a; }

i32 main() {
  ret i32(mix(1.5, 2.0));
}
=== stdout
; target x86-64-v3
; os windows
fn main.zr.mix:
  ; line 1
  push rbp
  mov rbp, rsp
  sub rsp, 32
  vmovaps xmm4, xmm0
  vmovaps xmm5, xmm1
  vmovaps xmm2, xmm4
  vmovaps xmm4, xmm5
  vmovaps xmm5, xmm2
  vmulsd xmm5, xmm5, xmm4
  vaddsd xmm5, xmm5, xmm2
  vmovaps xmm0, xmm5
  mov rsp, rbp
  pop rbp
  ret
fn main.zr.main:
  ; line 3
  push rbp
  mov rbp, rsp
  sub rsp, 48
  mov [rbp-8], rbx
  ; line 4
  mov r9, 0x3ff8000000000000
  mov rbx, 0x4000000000000000
  vmovq xmm0, r9
  vmovq xmm1, rbx
  vmovaps xmm4, xmm0
  vmulsd xmm4, xmm4, xmm1
  vmovq xmm1, r9
  vaddsd xmm4, xmm4, xmm1
  vcvttsd2si r9, xmm4
  movsxd rbx, r9d
  mov rax, rbx
  mov rbx, [rbp-8]
  mov rsp, rbp
  pop rbp
  ret

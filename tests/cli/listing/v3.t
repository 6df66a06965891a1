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
  vmovaps xmm3, xmm5
  vmulsd xmm2, xmm2, xmm3
  vmovaps xmm5, xmm4
  vaddsd xmm2, xmm2, xmm5
  vmovaps xmm0, xmm2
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
  call main.zr.mix
  vmovaps xmm4, xmm0
  vcvttsd2si r9, xmm4
  movsxd rbx, r9d
  mov rax, rbx
  mov rbx, [rbp-8]
  mov rsp, rbp
  pop rbp
  ret

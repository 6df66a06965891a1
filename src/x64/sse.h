// The SSE/AVX instruction encoder: one SSE, SSE2, SSSE3, SSE4, AVX, AVX2,
// F16C, FMA or CRC32 instruction into bytes, in the legacy encoding
// (mandatory prefix, REX, 0F escape) or the VEX encoding (C5 or C4 prefix).
// The caller chooses VEX with a flag (x64_use_vex at x86-64-v3). With VEX the
// three-operand form is produced wherever the instruction has a second
// source; callers wanting the two-operand meaning pass the destination again.
//
// Every encoder writes into a caller's byte array at position pos and returns
// the position after its last byte. Nothing is checked against the array's
// end: callers use a 64-byte scratch array from position 0 (no instruction
// here is longer than 11 bytes) and append the returned count. A request
// that cannot be encoded (VEX.256 of a row without a 256-bit form, legacy of
// a VEX-only row, index register rsp) writes nothing and returns pos.
//
// Register numbers are 0 to 15 for either kind (general or XMM/YMM); bit 3
// goes into REX.R/REX.B or the inverted VEX.R/X/B bits. `L` is VEX.L (0 =
// 128-bit, 1 = 256-bit); `disp` a signed 32-bit displacement.
#pragma once

#include <cstdint>

namespace x64 {

// A row of vec_op_table, 0 to 82.
using SseRow = uint32_t;
inline constexpr uint32_t kSseRowCount = 83;
inline constexpr uint32_t kSseRowBytes = 4;

// Legacy prefix index (also VEX.pp) and opcode map (also VEX.m-mmmm).
inline constexpr uint32_t kPrefixNone = 0, kPrefix66 = 1, kPrefixF3 = 2, kPrefixF2 = 3;
inline constexpr uint32_t kMap0F = 1, kMap0F38 = 2, kMap0F3A = 3;

// The 332-byte instruction table, 4 bytes per row (layout in sse_rows.def).
const uint8_t* vec_op_table();
uint32_t vec_row_prefix(SseRow row);
uint32_t vec_row_map(SseRow row);
uint32_t vec_row_w(SseRow row);
uint32_t vec_row_form(SseRow row);
uint32_t vec_row_opcode(SseRow row);
uint32_t vec_row_digit(SseRow row);
bool vec_row_has_imm8(SseRow row);
bool vec_row_vex_only(SseRow row);
bool vec_row_no_256(SseRow row);
// The row's instruction name (documentation and tests).
const char* vec_row_name(SseRow row);

// Byte-level writers.
uint64_t put_byte(uint8_t* out, uint64_t pos, uint8_t b);
// ModRM C0 | (reg & 7) << 3 | (rm & 7).
uint64_t put_modrm_reg(uint8_t* out, uint64_t pos, uint32_t reg, uint32_t rm);
// ModRM (and SIB, displacement) for [base + disp]: disp32 with force_disp32,
// none for 0 unless the base is rbp/r13, disp8 when it fits.
uint64_t put_modrm_mem(uint8_t* out, uint64_t pos, uint32_t reg, uint32_t base, int32_t disp, bool force_disp32);
// ModRM with SIB for [base + index << scale + disp], scale 0 to 3.
uint64_t put_modrm_sib(uint8_t* out, uint64_t pos, uint32_t reg, uint32_t base, uint32_t index, uint32_t scale,
                       int32_t disp);
// Mandatory prefix, REX (only when not plain 40) and the escape bytes.
uint64_t put_legacy_sse_prefix(uint8_t* out, uint64_t pos, uint32_t prefix, uint32_t map, uint32_t w, uint32_t reg,
                               uint32_t rm);
// The C5 form for map 0F, W 0 and rm below 8; the C4 form otherwise. vvvv 0
// means "no register" (1111b).
uint64_t put_vex_prefix(uint8_t* out, uint64_t pos, uint32_t prefix, uint32_t map, uint32_t w, uint32_t L,
                        uint32_t reg, uint32_t vvvv, uint32_t rm);
// The VEX prefix for map 0F, L 0 with an index register.
uint64_t put_vex_prefix_sib(uint8_t* out, uint64_t pos, uint32_t prefix, uint32_t w, uint32_t reg, uint32_t vvvv,
                            uint32_t index, uint32_t base);

// Whole instructions from the table: register form and [base + disp] form.
uint64_t encode_vec_rr(bool use_vex, SseRow row, uint32_t reg, uint32_t vsrc, uint32_t rm, uint32_t L, uint8_t* out,
                       uint64_t pos);
uint64_t encode_vec_rm(bool use_vex, SseRow row, uint32_t reg, uint32_t vsrc, uint32_t base, int32_t disp,
                       bool force_disp32, uint32_t L, uint8_t* out, uint64_t pos);

// Scalar instructions of the 0F map by prefix index and opcode (only the low
// byte of opcode is used, so 0F00h | opcode may be passed). With VEX the
// destination is also the first source where the instruction takes one.
uint64_t encode_sse_rr(bool use_vex, uint32_t prefix, uint32_t w, uint32_t opcode, uint32_t reg, uint32_t rm,
                       uint8_t* out, uint64_t pos);
uint64_t encode_sse_rm(bool use_vex, uint32_t prefix, uint32_t w, uint32_t opcode, uint32_t reg, uint32_t base,
                       int32_t disp, bool force_disp32, uint8_t* out, uint64_t pos);
// Always VEX; [base + index << scale + disp]; index 4 (no index) is refused.
uint64_t encode_sse_sib(uint32_t prefix, uint32_t w, uint32_t opcode, uint32_t reg, uint32_t base, uint32_t index,
                        uint32_t scale, int32_t disp, uint8_t* out, uint64_t pos);

// Fixed instructions.
uint64_t encode_vzeroupper(uint8_t* out, uint64_t pos);
// vcvtph2ps xmm(dst), xmm(src).
uint64_t encode_vcvtph2ps(uint32_t dst, uint32_t src, uint8_t* out, uint64_t pos);
// vcvtps2ph xmm(dst), xmm(src), 0 (round to nearest even).
uint64_t encode_vcvtps2ph(uint32_t src, uint32_t dst, uint8_t* out, uint64_t pos);
// crc32 r(dst), r(src); width 0 = 8, 1 = 16, 2 = 32, 3 = 64 source bits.
uint64_t encode_crc32(uint32_t width, uint32_t dst, uint32_t src, uint8_t* out, uint64_t pos);
// vfmadd213ss (w 0) or vfmadd213sd (w 1): dst = mul x dst + add, one rounding.
uint64_t encode_vfmadd213(uint32_t w, uint32_t dst, uint32_t mul, uint32_t add, uint8_t* out, uint64_t pos);

// Predicates. The disassembler relies on takes_vex_source and
// is_movd_movq_form with the decoded pp (0 to 3), map (1 to 3) and opcode.
bool takes_vex_source(uint32_t prefix, uint32_t map, uint32_t opcode);
bool takes_vex_source_0f(uint32_t prefix, uint32_t opcode);
bool is_movd_movq_form(uint32_t prefix, uint32_t map, uint32_t opcode);
bool is_f16c_form(uint32_t prefix, uint32_t map, uint32_t opcode);
bool is_pabs_form(uint32_t prefix, uint32_t map, uint32_t opcode);
// 66 gives 1, F3 2, F2 3, any other byte 0.
uint32_t pp_of_prefix_byte(uint8_t b);

}  // namespace x64

// The x86-64-v3 code scanner. Code for the v3 level must VEX-encode every
// SSE operation and must clear the upper YMM halves (`vzeroupper`) right
// before control leaves for code outside the program: before each call of
// an imported function and before each return of an exported one. Under
// --verify-alloc the per-function driver decodes every v3 function with
// this scanner and reports the first broken rule as an internal error.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "runtime/mem.h"
#include "x64/decode.h"

namespace x64 {

enum class V3Result : uint8_t {
#define V3_RULE(name, text) name,
#include "x64/v3_rules.def"
#undef V3_RULE
};
inline constexpr uint32_t kV3ResultCount = 5;

// The diagnostic text of a result (empty for Clean).
mem::Bytes v3_result_text(V3Result r);

// The scanner's decoder, built on first use and kept for the compile loop
// (the checker's context lives below this layer, so the loop owns it).
// Zero it before use; release with v3_scanner_free.
struct V3Scanner {
  X86Decoder decoder;
  // The opcode tables are built.
  uint8_t ready;
};

// Builds the decoder's tables once. False when memory ran out.
bool v3_scanner_ready(V3Scanner* s);
// Releases the decoder, also one whose set-up failed halfway.
void v3_scanner_free(V3Scanner* s);

// Scans code[0, len): the first broken rule, with *offset the offset of the
// offending instruction, or Clean (*offset 0). Rules are tested per
// instruction in the order Undecodable, LegacySse, CallWithoutVzeroupper,
// ExportRetWithoutVzeroupper. The scanner must be ready.
V3Result v3_scan_code(V3Scanner* s, mem::Bytes code, bool exported, uint32_t* offset);

// The driver's entry: readies the decoder (setting the state's
// out-of-memory flag and answering Undecodable at 0 when that fails), then
// scans the function's code in the context.
V3Result x64_v3_scan(check::FnCtx* c, V3Scanner* s, bool exported, uint32_t* offset);
// x64_v3_scan's set-up step: true when the tables are built; false with the
// state's out-of-memory flag set.
bool x64_v3_decoder_ready(check::FnCtx* c, V3Scanner* s);
// Appends "internal error: <text> at byte <offset> of this function" at the
// function's name (any result but the three rules gives the Undecodable
// text). Returns 0, the failure of the function.
int report_v3_violation(check::FnCtx* c, V3Result r, uint32_t offset);

}  // namespace x64

/*
 * Walks a function's machine code one instruction at a time and stops at the first that breaks an
 * x86-64-v3 rule. The driver's entry builds the decoder tables on first use, then scans the code
 * held in the function context. The only state carried between instructions is whether the
 * previous one was vzeroupper. A result other than Clean can then be turned into a diagnostic at
 * the function's name.
 */
#include "x64/v3scan.h"

namespace x64 {

namespace {

constexpr const char* kV3Texts[] = {
#define V3_RULE(name, text) text,
#include "x64/v3_rules.def"
#undef V3_RULE
};
// The enum and this table expand the same rule list, so a result's value is its index here.
static_assert(sizeof kV3Texts / sizeof kV3Texts[0] == kV3ResultCount);

}  // namespace

mem::Bytes v3_result_text(V3Result r) {
  const char* t = kV3Texts[static_cast<uint32_t>(r)];
  uint64_t n = 0;
  while (t[n] != 0) n++;
  return mem::Bytes{reinterpret_cast<const uint8_t*>(t), n};
}

bool v3_scanner_ready(V3Scanner* s) {
  if (s->ready) return true;
  // ready stays 0 on failure, so a later call tries again.
  if (!x86_opcodes_init(&s->decoder)) return false;
  s->ready = 1;
  return true;
}

void v3_scanner_free(V3Scanner* s) {
  // Releasing a Buffer that was never made is a no-op, so a half-made
  // decoder goes too.
  x86_opcodes_free(&s->decoder);
  s->ready = 0;
}

V3Result v3_scan_code(V3Scanner* s, mem::Bytes code, bool exported, uint32_t* offset) {
  *offset = 0;
  if (!s->ready) return V3Result::Undecodable;
  // Only the instruction directly before a call or ret counts.
  bool after_vzeroupper = false;
  uint64_t at = 0;
  while (at < code.len) {
    X86Insn insn;
    bool ok = x86_decode(&s->decoder, code.ptr, code.len, at, nullptr, &insn);
    // Code offsets stay below 2 GiB (the per-function code limit).
    *offset = static_cast<uint32_t>(at);
    if (!ok || insn.bad) return V3Result::Undecodable;
    if (insn.sse && !insn.vex) return V3Result::LegacySse;
    // FF /2 with a memory operand is an indirect call through a pointer slot; direct calls (E8)
    // and calls through a register are not tested.
    bool call_through_memory = insn.map == 0 && insn.opcode == 0xFF && insn.memory && insn.reg == 2;
    if (call_through_memory && !after_vzeroupper) return V3Result::CallWithoutVzeroupper;
    if (exported && insn.map == 0 && insn.opcode == 0xC3 && !after_vzeroupper) {
      return V3Result::ExportRetWithoutVzeroupper;
    }
    // Any instruction in between resets this: vzeroupper, mov, call through memory is reported.
    after_vzeroupper = insn.vzeroupper != 0;
    at += insn.length;
  }
  *offset = 0;
  return V3Result::Clean;
}

bool x64_v3_decoder_ready(check::FnCtx* c, V3Scanner* s) {
  if (v3_scanner_ready(s)) return true;
  // The flag lets the caller tell exhausted memory from code that really failed to decode.
  c->st->out_of_memory = 1;
  return false;
}

V3Result x64_v3_scan(check::FnCtx* c, V3Scanner* s, bool exported, uint32_t* offset) {
  *offset = 0;
  if (!x64_v3_decoder_ready(c, s)) return V3Result::Undecodable;
  return v3_scan_code(s, mem::buffer_bytes(&c->code), exported, offset);
}

int report_v3_violation(check::FnCtx* c, V3Result r, uint32_t offset) {
  V3Result shown = V3Result::Undecodable;
  switch (r) {
    case V3Result::LegacySse:
    case V3Result::CallWithoutVzeroupper:
    case V3Result::ExportRetWithoutVzeroupper: shown = r; break;
    case V3Result::Clean:
    case V3Result::Undecodable: break;
  }
  check::msg_begin(c);
  check::msg_text(c, mem::lit("internal error: "));
  check::msg_text(c, v3_result_text(shown));
  check::msg_text(c, mem::lit(" at byte "));
  check::msg_number(c, offset);
  check::msg_text(c, mem::lit(" of this function"));
  check::msg_end(c, c->name_token);
  return 0;
}

}  // namespace x64

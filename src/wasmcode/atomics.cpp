#include "wasmcode/atomics.h"

#include "sema/atomic.h"
#include "wasmcode/bytecode.h"

namespace wasmcode {

namespace {

// The 32-bit form of each memory operation, indexed by sema::AtomicOp; the
// 64-bit form is the next opcode.
constexpr uint8_t kAtomicOpcodes[] = {
    0x10,  // load: i32.atomic.load
    0x17,  // store: i32.atomic.store
    0x1e,  // add: i32.atomic.rmw.add
    0x25,  // sub: i32.atomic.rmw.sub
    0x2c,  // and: i32.atomic.rmw.and
    0x33,  // or: i32.atomic.rmw.or
    0x3a,  // xor: i32.atomic.rmw.xor
    0x41,  // swap: i32.atomic.rmw.xchg
    0x48,  // cas: i32.atomic.rmw.cmpxchg
};
static_assert(sizeof(kAtomicOpcodes) == sema::kAtomicCas + 1);

constexpr uint8_t kAtomicPrefix = 0xfe;

}  // namespace

void wasm_emit_atomic_rmw(FnCtx* c, uint8_t op, bool wide) {
  wasm_emit_byte(c, kAtomicPrefix);
  wasm_emit_uleb(c, kAtomicOpcodes[op] + (wide ? 1 : 0));
  wasm_emit_uleb(c, wide ? 3 : 2);
  wasm_emit_uleb(c, 0);
}

void wasm_emit_atomic_fence(FnCtx* c) {
  wasm_emit_byte(c, kAtomicPrefix);
  wasm_emit_byte(c, 0x03);
  wasm_emit_byte(c, 0x00);
}

void wasm_emit_atomic(FnCtx* c, uint8_t op, bool wide) {
  switch (static_cast<sema::AtomicOp>(op)) {
    case sema::kAtomicLoad:
    case sema::kAtomicStore:
    case sema::kAtomicAdd:
    case sema::kAtomicSub:
    case sema::kAtomicAnd:
    case sema::kAtomicOr:
    case sema::kAtomicXor:
    case sema::kAtomicSwap:
    case sema::kAtomicCas:
      wasm_emit_atomic_rmw(c, op, wide);
      return;
    case sema::kAtomicFence:
      wasm_emit_atomic_fence(c);
      return;
    case sema::kAtomicPause:
      // A spin-wait hint; wasm has none.
      return;
  }
}

}  // namespace wasmcode

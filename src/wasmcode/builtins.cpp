#include "wasmcode/builtins.h"

#include "wasmcode/bytecode.h"
#include "wasmcode/values.h"

namespace wasmcode {

namespace {

constexpr uint64_t kCrcTableBytes = 1024;

}  // namespace

void wasm_emit_bit_count(FnCtx* c, WasmBitCount what, uint32_t width) {
  if (width == 64) {
    switch (what) {
      case WasmBitCount::Popcount: wasm_emit_op(c, 0x7b); break;
      case WasmBitCount::Clz: wasm_emit_op(c, 0x79); break;
      case WasmBitCount::Ctz: wasm_emit_op(c, 0x7a); break;
    }
    // i32.wrap_i64: every count fits.
    wasm_emit_op(c, 0xa7);
    return;
  }
  uint64_t mask = width == 32 ? 0 : (uint64_t{1} << width) - 1;
  switch (what) {
    case WasmBitCount::Popcount:
      if (mask != 0) {
        wasm_i32_const(c, mask);
        wasm_emit_op(c, 0x71);
      }
      wasm_emit_op(c, 0x69);
      return;
    case WasmBitCount::Clz:
      if (mask != 0) {
        wasm_i32_const(c, mask);
        wasm_emit_op(c, 0x71);
      }
      wasm_emit_op(c, 0x67);
      // i32.clz counts the 32 - width zero bits above the value too.
      if (mask != 0) {
        wasm_i32_const(c, 32 - width);
        wasm_emit_op(c, 0x6b);
      }
      return;
    case WasmBitCount::Ctz:
      // A stop bit at `width` clears the sign extension's ones from the
      // count and makes the count of 0 the width.
      if (mask != 0) {
        wasm_i32_const(c, uint64_t{1} << width);
        wasm_emit_op(c, 0x72);
      }
      wasm_emit_op(c, 0x68);
      return;
  }
}

void wasm_crc32c(FnCtx* c, WasmLocal crc, WasmLocal data, uint32_t n, uint64_t table_offset) {
  bool wide_data = n == 8;
  // data ^= crc.
  wasm_local_get(c, data);
  wasm_local_get(c, crc);
  if (wide_data) {
    wasm_emit_op(c, 0xad);
    wasm_emit_op(c, 0x85);
  } else {
    wasm_emit_op(c, 0x73);
  }
  wasm_local_set(c, data);
  // The bits of the running value that the data does not reach.
  WasmLocal rest = wasm_take_local(c, kI32);
  if (n >= 4) {
    wasm_i32_const(c, 0);
  } else {
    wasm_local_get(c, crc);
    wasm_i32_const(c, 8 * n);
    wasm_emit_op(c, 0x76);
  }
  wasm_local_set(c, rest);
  bool wide_ptr = wasm_is_wide(c);
  for (uint32_t j = 0; j < n; j++) {
    wasm_emit_data_address(c, table_offset + uint64_t{n - 1 - j} * kCrcTableBytes);
    wasm_local_get(c, data);
    if (j > 0) {
      if (wide_data) {
        wasm_i64_const(c, 8 * j);
        wasm_emit_op(c, 0x88);
      } else {
        wasm_i32_const(c, 8 * j);
        wasm_emit_op(c, 0x76);
      }
    }
    if (wide_data) wasm_emit_op(c, 0xa7);
    wasm_i32_const(c, 255);
    wasm_emit_op(c, 0x71);
    if (wide_ptr) wasm_emit_op(c, 0xad);
    wasm_ptr_const(c, 2);
    wasm_emit_op(c, wide_ptr ? 0x86 : 0x74);
    wasm_emit_op(c, wide_ptr ? 0x7c : 0x6a);
    // i32.load, alignment 0, offset 0.
    wasm_emit_op(c, 0x28);
    wasm_emit_uleb(c, 0);
    wasm_emit_uleb(c, 0);
    wasm_local_get(c, rest);
    wasm_emit_op(c, 0x73);
    wasm_local_set(c, rest);
  }
  wasm_local_get(c, rest);
  wasm_free_local(c, kI32, rest);
}

}  // namespace wasmcode

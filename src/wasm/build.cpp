#include "wasm/build.h"

#include <cstring>

#include "check/stmt.h"
#include "front/diagnostics.h"
#include "runtime/io.h"
#include "sema/decls.h"
#include "sema/embed_cache.h"
#include "sema/types.h"
#include "wasm/imports.h"
#include "wasm/library.h"
#include "wasmcode/body.h"
#include "wasmcode/bytecode.h"

namespace wasm {

namespace {

// First capacities of the module's Buffers (elements).
inline constexpr uint64_t kFirstBodies = 65536;
inline constexpr uint64_t kFirstBodyHead = 256;
// Code reserved per source byte: 1.5 bytes (the generated integer programs
// of bench/ compile to about 1.2), so that the bodies are seldom copied by
// a growth.
inline constexpr uint64_t kCodeHalvesPerSourceByte = 3;
// From 256 KiB of reserved room on, the bodies take a whole 2 MiB page (a
// region of kHugePageBytes): its one fault, zeroing included, costs less
// than the 4 KiB faults of the code written into it, and the file written
// from it is copied out of one page. Measured on the bench programs: 1000
// functions (a 380 KiB reservation, 116 KiB of code) built about 20% faster
// that way, 250 functions (100 KiB, 30 KiB of code) about the same, and a
// one-line program a third slower, so small reservations keep 4 KiB pages.
inline constexpr uint64_t kHugeBodiesFrom = mem::kHugePageBytes / 8;
// Room before the code entries for the sections in front of the code
// section: the header and fixed sections, and per function row its type,
// function, element, export and import entries. A module whose sections
// need more is put together in `output` instead, by copying.
inline constexpr uint64_t kHeadRoomFirst = 4096;
inline constexpr uint64_t kHeadRoomPerFunction = 48;
inline constexpr uint64_t kFirstData = 4096;
inline constexpr uint64_t kFirstDataRelocs = 1024;
inline constexpr uint64_t kFirstSmall = 16;
inline constexpr uint64_t kFirstTypeBytes = 256;
inline constexpr uint64_t kFirstTypeOffsets = 64;
inline constexpr uint64_t kFirstMarks = 64;

int out_of_memory(bufio::Writer* w) {
  bufio::flush(w);
  io::eprint_out_of_memory();
  return 2;
}

uint32_t* take_array(WasmModule* m, uint64_t entries) {
  mem::MutBytes b = mem::alloc(&m->arena, 4 * entries, 4);
  return reinterpret_cast<uint32_t*>(b.ptr);
}

uint8_t* take_bytes(WasmModule* m, uint64_t entries) { return mem::alloc(&m->arena, entries, 1).ptr; }

// The per-function arrays from one arena sized by the function count: u32
// arrays of n + 1 entries, 5 always, 2 more with --listing-marks and 4 more
// (and two byte arrays) for a library, with room to spare for their
// alignment.
bool module_setup(const sema::CompileState* st, WasmModule* m) {
  uint64_t n = st->decls.fns.count;
  bool marks = st->options.listing_marks != 0;
  bool library = st->options.lib != 0;
  uint64_t k = 6 + (marks ? 2 : 0) + (library ? 4 : 0);
  if (!mem::arena_init(&m->arena, 512 + 4 * k * (n + 1) + (library ? 2 * (n + 1) : 0))) return false;
  if (library) {
    m->features = take_bytes(m, n + 1);
    m->reachable = take_bytes(m, n + 1);
    std::memset(m->features, 0, n + 1);
    std::memset(m->reachable, 0, n + 1);
    m->call_start = take_array(m, n + 1);
    m->call_count = take_array(m, n + 1);
    m->work = take_array(m, n + 1);
    m->heap_token = take_array(m, n + 1);
    std::memset(m->call_count, 0, 4 * (n + 1));
    if (!mem::buffer_init(&m->calls, 4, kFirstSmall)) return false;
  }
  m->wasm_index = take_array(m, n + 1);
  m->type_index = take_array(m, n + 1);
  m->table_slot = take_array(m, n + 1);
  m->code_offset = take_array(m, n + 1);
  m->code_length = take_array(m, n + 1);
  std::memset(m->table_slot, 0, 4 * (n + 1));
  if (marks) {
    m->mark_start = take_array(m, n + 1);
    m->mark_count = take_array(m, n + 1);
  }
  bool ok = mem::buffer_init(&m->marks, 4, kFirstMarks);
  ok = mem::buffer_init(&m->type_bytes, 1, kFirstTypeBytes) && ok;
  ok = mem::buffer_init(&m->type_offsets, 4, kFirstTypeOffsets) && ok;
  m->code_start = kHeadRoomFirst + kHeadRoomPerFunction * (n + 1);
  uint64_t code = front::total_source_bytes(st) * kCodeHalvesPerSourceByte / 2;
  if (code < kFirstBodies) code = kFirstBodies;
  // The room is only written at its end, so most of its pages are never
  // touched.
  uint64_t bodies = m->code_start + code;
  if (bodies >= kHugeBodiesFrom && bodies < mem::kHugePageBytes) bodies = mem::kHugePageBytes;
  ok = mem::buffer_init(&m->bodies, 1, bodies) && ok;
  if (ok) m->bodies.length = m->code_start;
  ok = mem::buffer_init(&m->body_head, 1, kFirstBodyHead) && ok;
  ok = mem::buffer_init(&m->data, 1, kFirstData) && ok;
  ok = mem::buffer_init(&m->data_relocs, 4, kFirstDataRelocs) && ok;
  ok = mem::buffer_init(&m->table_relocs, 4, kFirstSmall) && ok;
  return ok;
}

// The block type of bodies whose result is a slice, [] -> [pointer,
// pointer], interned first when some function returns a slice.
bool intern_slice_block_type(const sema::CompileState* st, WasmModule* m, check::FnCtx* c) {
  const sema::FnTable* fns = &st->decls.fns;
  bool any = false;
  for (FnIndex fn = 0; fn < fns->count && !any; fn++) {
    sema::TypeId r = fns->result[fn];
    any = !fns->imported[fn] && r != sema::kTypeNul && check::is_slice_type(c, r);
  }
  if (!any) return true;
  uint8_t p = st->wasm32 ? wasmcode::kI32 : wasmcode::kI64;
  const uint8_t type[] = {0x60, 0x00, 0x02, p, p};
  return wasm_intern_func_type(m, mem::Bytes{type, sizeof type}, &c->wasm.slice_block_type);
}

// Moves the function's marks into the module, their offsets made relative
// to the body entry; the first covers the local declarations and prologue.
bool add_listing_marks(WasmModule* m, FnIndex fn, const mem::Buffer* marks, uint32_t body_offset) {
  m->mark_start[fn] = static_cast<uint32_t>(m->marks.length);
  m->mark_count[fn] = static_cast<uint32_t>(marks->length);
  mem::U32s words = mem::buffer_u32s(marks);
  for (uint64_t k = 0; k < words.len; k++) {
    uint32_t v = k % 2 == 0 ? words.ptr[k] + body_offset : words.ptr[k];
    if (!mem::buffer_push_u32(&m->marks, v)) return false;
  }
  if (words.len != 0) *mem::at<uint32_t>(m->marks, m->mark_start[fn]) = 0;
  return true;
}

// The checked function's body entry (with its size, at its place in the
// code section), constant data and relocations go into the module. False
// when an append failed.
bool record_function(WasmModule* m, check::FnCtx* c, FnIndex fn) {
  if (c->wasm.const_data_align > 1 && !mem::pad_to_multiple(&m->data, c->wasm.const_data_align)) return false;
  uint32_t data_start = static_cast<uint32_t>(m->data.length);
  uint32_t body_offset = 0;
  uint32_t length = 0;
  uint64_t entry = m->bodies.length;
  if (!wasmcode::wasm_write_body_entry(c, &m->body_head, &m->bodies, &body_offset, &length)) return false;
  uint32_t start = static_cast<uint32_t>(entry + wasmcode::uleb128_length(length));
  m->code_offset[fn] = start;
  m->code_length[fn] = length;
  if (!mem::buffer_append(&m->data, c->const_data.region.base, c->const_data.length)) return false;
  if (c->st->options.listing_marks && !add_listing_marks(m, fn, &c->wasm.listing_marks, body_offset)) return false;
  mem::Items<wasmcode::WasmReloc> relocs = mem::items<wasmcode::WasmReloc>(c->relocs);
  for (const wasmcode::WasmReloc& r : relocs) {
    uint32_t position = start + body_offset + r.offset;
    bool ok = true;
    switch (static_cast<wasmcode::WasmRelocKind>(r.kind)) {
      case wasmcode::kRelocTable:
        ok = mem::buffer_push_u32(&m->table_relocs, position) && mem::buffer_push_u32(&m->table_relocs, r.target);
        break;
      case wasmcode::kRelocType:
        ok = wasm_patch_type_reloc(m, c, position, r.target);
        break;
      case wasmcode::kRelocData:
        ok = mem::buffer_push_u32(&m->data_relocs, position) &&
             mem::buffer_push_u32(&m->data_relocs, data_start + r.target);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// The loop over the defined functions on one context, which then writes
// the function types and checks the host imports' types: a context of
// their own would cost its Buffers again.
bool compile_functions(sema::CompileState* st, WasmModule* m, sema::CompileState* copy, const mem::Buffer* hosts) {
  check::FnCtx ctx;
  if (!check::fn_ctx_init(&ctx, copy)) return false;
  ctx.code_kind = check::CodeKind::Wasm;
  ctx.wasm.function_index_map = m->wasm_index;
  ctx.wasm.function_count = st->decls.fns.count;
  ctx.wasm.library = st->options.lib;
  bool ok = intern_slice_block_type(st, m, &ctx);
  const sema::FnTable* fns = &st->decls.fns;
  for (FnIndex fn = 0; ok && fn < fns->count; fn++) {
    if (fns->imported[fn]) continue;
    bool checked = check::check_function(&ctx, fn);
    if (copy->out_of_memory) {
      ok = false;
      break;
    }
    if (!checked) m->failed++;
    ok = check::merge_function_diagnostics(st, copy);
    // After a failure the rest are checked for their diagnostics only.
    if (ok && m->failed == 0 && st->options.lib) ok = wasm_record_library_calls(m, fn, &ctx);
    if (ok && m->failed == 0) ok = record_function(m, &ctx, fn);
  }
  ok = ok && wasm_intern_function_types(m, &ctx, hosts);
  if (ok) check_host_imports(st, m, hosts, &ctx);
  check::fn_ctx_free(&ctx);
  return ok && !st->out_of_memory;
}

// "<path>: error: <text>\n" straight to standard error: 1.
int path_error(bufio::Writer* w, mem::Bytes path, mem::Bytes text) {
  bufio::write(w, path);
  bufio::write(w, mem::lit(": error: "));
  bufio::write(w, text);
  bufio::write(w, mem::lit("\n"));
  bufio::flush(w);
  return 1;
}

}  // namespace

bool wasm_compile_all(sema::CompileState* st, WasmModule* m, const mem::Buffer* hosts) {
  m->failed = 0;
  sema::freeze_types(st);
  sema::CompileState copy;
  check::private_state_copy(&copy, st);
  // One cache for the whole loop: a file that many functions embed is read
  // once.
  sema::EmbedCache embed_cache{};
  if (!sema::embed_cache_init(&embed_cache)) return false;
  copy.embed_cache = &embed_cache;
  bool ok = compile_functions(st, m, &copy, hosts);
  sema::embed_cache_free(&embed_cache);
  return ok;
}

int build_wasm(sema::CompileState* st, WasmModule* m, bufio::Writer* w, mem::Bytes path, bool main_optional,
               bool exports_required) {
  // The collect phase printed its diagnostics already.
  front::diagnostics_clear(&st->diagnostics);
  bool library = st->options.lib != 0;
  mem::Buffer hosts{};
  bool ok = module_setup(st, m) && mem::buffer_init(&hosts, 4, kFirstSmall);
  ok = ok && wasm_collect_imports(st, m, &hosts);
  ok = ok && wasm_compile_all(st, m, &hosts);
  if (!ok) {
    mem::buffer_release(&hosts);
    return out_of_memory(w);
  }
  // A library has no `main`: its entries are its exported functions.
  FnIndex main = kNoFunction;
  if (!library && !sema::find_main(st, &main)) main = kNoFunction;
  if (library && m->failed == 0) wasm_check_library(st, m);
  if (main == kNoFunction && !main_optional && !library) {
    mem::buffer_release(&hosts);
    // Nothing the bodies reported is printed: the program cannot run.
    return path_error(w, path, mem::lit("the program has no `main` function"));
  }
  if (main != kNoFunction) sema::check_main_signature(st, main);
  uint8_t sort_failed = 0;
  uint64_t errors = front::print_diagnostics(w, st, &sort_failed);
  bufio::flush(w);
  if (sort_failed || st->out_of_memory) {
    mem::buffer_release(&hosts);
    return out_of_memory(w);
  }
  if (errors != 0 || m->failed != 0) {
    mem::buffer_release(&hosts);
    return 1;
  }
  if (library && exports_required && wasm_export_count(st) == 0) {
    mem::buffer_release(&hosts);
    return path_error(w, path, mem::lit("the library exports no functions"));
  }
  // Data addresses are patched as values below 2^31.
  if (kDataAddress + m->data.length >= kDataAddressLimit) {
    mem::buffer_release(&hosts);
    return path_error(w, path,
                      st->wasm32 ? mem::lit("the constant data of the program is larger than the wasm32 limit of 2 GiB")
                                 : mem::lit("the constant data of the program is larger than the wasm64 limit of 2 GiB"));
  }
  ok = write_wasm_module(st, m, main, &hosts);
  mem::buffer_release(&hosts);
  return ok ? 0 : out_of_memory(w);
}

int build_wasm_module(sema::CompileState* st, WasmModule* m, bufio::Writer* w, mem::Bytes path) {
  return build_wasm(st, m, w, path, false, true);
}

int build_wasm_module_for_listing(sema::CompileState* st, WasmModule* m, bufio::Writer* w, mem::Bytes path) {
  return build_wasm(st, m, w, path, true, true);
}

}  // namespace wasm

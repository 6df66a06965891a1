#include "wasm/module.h"

#include "wasm/library.h"

#include <cstring>

#include "front/diag.h"
#include "front/loader.h"
#include "wasmcode/body.h"
#include "wasmcode/bytecode.h"

namespace wasm {

namespace {

using wasmcode::uleb128_length;
using wasmcode::write_sleb128;
using wasmcode::write_uleb128;

// Section ids.
enum SectionId : uint8_t {
  kSectionCustom = 0,
  kSectionType = 1,
  kSectionImport = 2,
  kSectionFunction = 3,
  kSectionTable = 4,
  kSectionMemory = 5,
  kSectionGlobal = 6,
  kSectionExport = 7,
  kSectionElement = 9,
  kSectionCode = 10,
  kSectionData = 11,
};

// Import and export kinds.
inline constexpr uint8_t kExternFunction = 0x00;
inline constexpr uint8_t kExternMemory = 0x02;
inline constexpr uint8_t kExternGlobal = 0x03;

inline constexpr uint8_t kOpCall = 0x10;
inline constexpr uint8_t kOpI32Const = 0x41;
inline constexpr uint8_t kOpEnd = 0x0b;

// (i32) -> () of the host exit, () -> () of _start.
inline constexpr uint8_t kExitType[] = {0x60, 0x01, 0x7f, 0x00};
inline constexpr uint8_t kStartType[] = {0x60, 0x00, 0x00};

inline constexpr uint64_t kScratchFirst = 4096;
inline constexpr uint64_t kOutputFirst = 65536;
// Room the writer sets aside per function for its name entry, and for its
// import, function, export, element and body-size entries.
inline constexpr uint64_t kNameBytesPerFunction = 64;
inline constexpr uint64_t kOtherBytesPerFunction = 32;

const uint8_t kHeader[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};

bool put(mem::Buffer* b, uint8_t v) { return mem::buffer_push_byte(b, v); }

// Writes the unsigned LEB128 of v at `at`; the byte after it.
uint8_t* put_uleb(uint8_t* at, uint64_t v) {
  while (v >= 128) {
    *at++ = static_cast<uint8_t>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  *at++ = static_cast<uint8_t>(v);
  return at;
}

mem::Bytes type_at(const WasmModule* m, uint32_t t) {
  mem::U32s offsets = mem::buffer_u32s(&m->type_offsets);
  uint64_t start = offsets.ptr[t];
  uint64_t end = t + 1 < offsets.len ? offsets.ptr[t + 1] : m->type_bytes.length;
  return mem::Bytes{m->type_bytes.region.base + start, end - start};
}

bool ends_with(mem::Bytes s, mem::Bytes tail) {
  return s.len >= tail.len && mem::eq(mem::Bytes{s.ptr + s.len - tail.len, tail.len}, tail);
}

// The writer's view of one build.
struct Writer {
  sema::CompileState* st;
  WasmModule* m;
  const mem::Buffer* hosts;
  uint32_t main;
  bool wide;
  bool has_start;
  // A library (--lib); whether its reachable functions use constant data,
  // and the frame or constant data (then it imports the three globals).
  bool library;
  bool library_data;
  bool library_globals;
  uint32_t start_type;
  uint32_t table_count;
  ProgramLayout layout;
  // The file's first byte in *out.
  uint64_t file_start;
  // Where the sections go: `output`, or `bodies` once the code entries
  // stay in place.
  mem::Buffer* out;
  mem::Buffer payload;
  mem::Buffer scratch;
  bool ok;
};

// Patches the data addresses and numbers the table slots of the functions
// whose addresses are taken.
void resolve_relocations(Writer* w) {
  WasmModule* m = w->m;
  uint8_t* bodies = m->bodies.region.base;
  // A library's addresses are offsets from the imported memory base.
  uint64_t base = w->library ? 0 : kDataAddress;
  mem::U32s data = mem::buffer_u32s(&m->data_relocs);
  for (uint64_t k = 0; k + 1 < data.len; k += 2) {
    wasm_patch_leb(bodies, m->bodies.length, data.ptr[k], static_cast<uint32_t>(base + data.ptr[k + 1]), w->wide);
  }
  mem::U32s table = mem::buffer_u32s(&m->table_relocs);
  for (uint64_t k = 0; k + 1 < table.len; k += 2) m->table_slot[table.ptr[k + 1]] = 1;
  const sema::FnTable* fns = &w->st->decls.fns;
  uint32_t slot = 0;
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    if (m->table_slot[fn] != 0) m->table_slot[fn] = ++slot;
  }
  w->table_count = slot;
  for (uint64_t k = 0; k + 1 < table.len; k += 2) {
    wasm_patch_leb(bodies, m->bodies.length, table.ptr[k], m->table_slot[table.ptr[k + 1]], w->wide);
  }
}

// Appends the payload as section `id` and empties it for the next one.
void end_section(Writer* w, uint8_t id) {
  w->ok = wasm_write_section(w->out, id, mem::buffer_bytes(&w->payload)) && w->ok;
  w->payload.length = 0;
}

void uleb(Writer* w, uint64_t v) { w->ok = write_uleb128(&w->payload, v) && w->ok; }
void byte(Writer* w, uint8_t v) { w->ok = put(&w->payload, v) && w->ok; }
void name(Writer* w, mem::Bytes text) { w->ok = wasm_write_name(&w->payload, text) && w->ok; }

uint8_t pointer_valtype(const Writer* w) { return w->wide ? wasmcode::kI64 : wasmcode::kI32; }

void write_types(Writer* w) {
  uint64_t count = w->m->type_offsets.length;
  uleb(w, count);
  w->ok = mem::buffer_append(&w->payload, w->m->type_bytes.region.base, w->m->type_bytes.length) && w->ok;
  end_section(w, kSectionType);
}

// A library's own imports from its host module: the memory (at least one
// page; the maximum, sharing and 64-bit flags from the options), then the
// stack pointer, memory base and stack limit when it needs them.
void write_library_imports(Writer* w) {
  const config::BuildOptions* b = &w->st->options;
  mem::Bytes host = wasm_host_module_name(b);
  uint64_t max = wasm_max_pages(b);
  uint8_t flags = (max != config::kMaxPagesNotGiven ? 1 : 0) | (b->shared_memory ? 2 : 0) | (w->wide ? 4 : 0);
  name(w, host);
  name(w, mem::lit("memory"));
  byte(w, kExternMemory);
  byte(w, flags);
  uleb(w, 1);
  if (flags & 1) uleb(w, max);
  if (!w->library_globals) return;
  const mem::Bytes globals[3] = {mem::lit("__stack_pointer"), mem::lit("__memory_base"), mem::lit("__stack_limit")};
  for (uint32_t g = 0; g < 3; g++) {
    name(w, host);
    name(w, globals[g]);
    byte(w, kExternGlobal);
    byte(w, pointer_valtype(w));
    byte(w, g == 0 ? 0x01 : 0x00);
  }
}

void write_imports(Writer* w) {
  mem::U32s hosts = mem::buffer_u32s(w->hosts);
  uleb(w, w->m->import_count + (w->library ? 1 : 0) + (w->library_globals ? 3 : 0));
  if (w->library) write_library_imports(w);
  for (uint64_t j = 0; j < hosts.len; j++) {
    FnIndex fn = hosts.ptr[j];
    name(w, import_module_name(w->st, fn));
    name(w, import_field_name(w->st, fn));
    byte(w, kExternFunction);
    uleb(w, w->m->type_index[fn]);
  }
  if (w->m->needs_exit) {
    name(w, mem::lit("host"));
    name(w, mem::lit("exit"));
    byte(w, kExternFunction);
    uleb(w, w->m->exit_type);
  }
  end_section(w, kSectionImport);
}

void write_functions(Writer* w) {
  const sema::FnTable* fns = &w->st->decls.fns;
  uleb(w, w->m->defined_count + (w->has_start ? 1 : 0));
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    if (!fns->imported[fn]) uleb(w, w->m->type_index[fn]);
  }
  if (w->has_start) uleb(w, w->start_type);
  end_section(w, kSectionFunction);
}

// One funcref table of c + 1 entries; slot 0 stays empty so that a null
// function value traps.
void write_table(Writer* w) {
  byte(w, 0x01);
  byte(w, 0x70);
  byte(w, 0x01);
  uleb(w, w->table_count + 1);
  uleb(w, w->table_count + 1);
  end_section(w, kSectionTable);
}

void write_memory(Writer* w) {
  byte(w, 0x01);
  byte(w, w->wide ? 0x04 : 0x00);
  uleb(w, w->layout.pages);
  end_section(w, kSectionMemory);
}

// Globals 0 (stack pointer, mutable), 1 (heap base), 2 (stack limit).
void write_globals(Writer* w) {
  byte(w, 0x03);
  const uint64_t values[3] = {w->layout.stack_top, w->layout.heap_base, w->layout.stack_limit};
  for (uint32_t g = 0; g < 3; g++) {
    byte(w, pointer_valtype(w));
    byte(w, g == 0 ? 0x01 : 0x00);
    w->ok = wasm_write_const_expr(&w->payload, values[g], w->wide) && w->ok;
  }
  end_section(w, kSectionGlobal);
}

// A library exports its `ext` functions under their names, in row order.
void write_library_exports(Writer* w) {
  const sema::FnTable* fns = &w->st->decls.fns;
  uleb(w, wasm_export_count(w->st));
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    if (!fns->exported[fn]) continue;
    name(w, import_field_name(w->st, fn));
    byte(w, kExternFunction);
    uleb(w, w->m->wasm_index[fn]);
  }
  end_section(w, kSectionExport);
}

void write_exports(Writer* w) {
  if (w->library) {
    write_library_exports(w);
    return;
  }
  uleb(w, w->has_start ? 2 : 1);
  name(w, mem::lit("memory"));
  byte(w, kExternMemory);
  byte(w, 0x00);
  if (w->has_start) {
    name(w, mem::lit("_start"));
    byte(w, kExternFunction);
    uleb(w, w->m->import_count + w->m->defined_count);
  }
  end_section(w, kSectionExport);
}

void write_elements(Writer* w) {
  const sema::FnTable* fns = &w->st->decls.fns;
  uleb(w, 1);
  uleb(w, 0);
  // The offset is i32.const 1 on wasm64 as well: table indexes stay 32-bit.
  byte(w, kOpI32Const);
  byte(w, 0x01);
  byte(w, kOpEnd);
  uleb(w, w->table_count);
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    if (w->m->table_slot[fn] != 0) uleb(w, w->m->wasm_index[fn]);
  }
  end_section(w, kSectionElement);
}

// _start: call main, pass its status (0 for a nul main) to the host exit.
// Its entry, with its size, in the scratch Buffer (built at the payload's
// end, which is left as it was).
void start_entry(Writer* w) {
  mem::Buffer* b = &w->payload;
  uint64_t at = b->length;
  bool ok = put(b, 0x00) && put(b, kOpCall) && write_uleb128(b, w->m->wasm_index[w->main]);
  if (w->st->decls.fns.result[w->main] == sema::kTypeNul) ok = put(b, kOpI32Const) && put(b, 0x00) && ok;
  ok = put(b, kOpCall) && write_uleb128(b, w->m->exit_index) && put(b, kOpEnd) && ok;
  w->scratch.length = 0;
  uint64_t n = b->length - at;
  ok = write_uleb128(&w->scratch, n) && mem::buffer_append(&w->scratch, b->region.base + at, n) && ok;
  b->length = at;
  w->ok = ok && w->ok;
}

// A library's code section, entry by entry from the bodies: a function that
// no export reaches keeps its index and type, not its code.
void write_library_code(Writer* w) {
  const sema::FnTable* fns = &w->st->decls.fns;
  const WasmModule* m = w->m;
  uleb(w, m->defined_count + (w->has_start ? 1 : 0));
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    if (fns->imported[fn]) continue;
    if (!m->reachable[fn]) {
      mem::Bytes empty = wasm_empty_body();
      uleb(w, empty.len);
      w->ok = mem::buffer_append(&w->payload, empty.ptr, empty.len) && w->ok;
      continue;
    }
    uleb(w, m->code_length[fn]);
    w->ok = mem::buffer_append(&w->payload, m->bodies.region.base + m->code_offset[fn], m->code_length[fn]) && w->ok;
  }
  if (w->has_start) {
    start_entry(w);
    w->ok = mem::buffer_append(&w->payload, w->scratch.region.base, w->scratch.length) && w->ok;
  }
  end_section(w, kSectionCode);
}

// A program's code section. Its entries lie in the bodies already, each
// after its size; the sections before them are moved into the room in
// front when they fit, and the rest of the file follows in the bodies.
// Otherwise the entries are copied after them into `output`.
void write_program_code(Writer* w) {
  WasmModule* m = w->m;
  if (w->has_start) start_entry(w);
  uint64_t count = m->defined_count + (w->has_start ? 1 : 0);
  uint64_t entries = m->bodies.length - m->code_start;
  uint64_t size = uleb128_length(count) + entries + w->scratch.length;
  bool ok = put(&m->output, kSectionCode) && write_uleb128(&m->output, size) && write_uleb128(&m->output, count);
  uint64_t head = m->output.length;
  if (ok && head <= m->code_start) {
    uint64_t first = m->code_start - head;
    std::memcpy(m->bodies.region.base + first, m->output.region.base, head);
    w->file_start = first;
    w->out = &m->bodies;
  } else {
    ok = mem::buffer_append(&m->output, m->bodies.region.base + m->code_start, entries) && ok;
  }
  w->ok = mem::buffer_append(w->out, w->scratch.region.base, w->scratch.length) && ok && w->ok;
}

// One active segment: at 4096 in a program, at the imported memory base
// (global.get 1) in a library. Written straight to the file: the data is
// its largest part.
void write_data(Writer* w) {
  const uint8_t library_offset[] = {0x23, 0x01, kOpEnd};
  mem::Buffer* p = &w->payload;
  bool ok = put(p, 0x01) && put(p, 0x00);
  if (w->library) {
    ok = mem::buffer_append(p, library_offset, sizeof library_offset) && ok;
  } else {
    ok = wasm_write_const_expr(p, kDataAddress, w->wide) && ok;
  }
  ok = write_uleb128(p, w->m->data.length) && ok;
  uint64_t size = p->length + w->m->data.length;
  ok = put(w->out, kSectionData) && write_uleb128(w->out, size) && ok;
  ok = mem::buffer_append(w->out, p->region.base, p->length) && ok;
  w->ok = mem::buffer_append(w->out, w->m->data.region.base, w->m->data.length) && ok && w->ok;
  p->length = 0;
}

// One entry of the function names: its index and "<module>.<field>" for
// an import, "<file base>.<name>" for a defined function.
bool function_name(mem::Buffer* out, uint64_t index, mem::Bytes first, mem::Bytes second) {
  bool ok = write_uleb128(out, index) && write_uleb128(out, first.len + 1 + second.len);
  ok = mem::buffer_append(out, first.ptr, first.len) && put(out, '.') && ok;
  return mem::buffer_append(out, second.ptr, second.len) && ok;
}

// The name section, straight into the file: its entries are written after
// room for the longest section head, and moved down once their length, and
// with it the head's, is known. The section is the only one with a nested
// length; built in the payload and moved there, its names were copied
// three times.
void write_names(Writer* w) {
  const sema::FnTable* fns = &w->st->decls.fns;
  const WasmModule* m = w->m;
  mem::Buffer* out = w->out;
  mem::U32s hosts = mem::buffer_u32s(w->hosts);
  // Id, section size, "name" with its length, subsection id and size: the
  // sizes at most 5 bytes each (the file stays below 4 GiB).
  constexpr uint64_t kLongestHead = 1 + 5 + 5 + 1 + 5;
  uint64_t section = out->length;
  bool ok = mem::buffer_reserve(out, 1, kLongestHead);
  if (!ok) {
    w->ok = false;
    return;
  }
  out->length += kLongestHead;
  uint64_t first = out->length;
  ok = write_uleb128(out, m->import_count + m->defined_count + (w->has_start ? 1 : 0));
  for (uint64_t j = 0; j < hosts.len; j++) {
    ok = function_name(out, j, import_module_name(w->st, hosts.ptr[j]), import_field_name(w->st, hosts.ptr[j])) && ok;
  }
  if (m->needs_exit) ok = function_name(out, m->exit_index, mem::lit("host"), mem::lit("exit")) && ok;
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    if (fns->imported[fn]) continue;
    mem::Bytes file = mem::base_name(front::file_at(w->st, fns->module[fn])->path);
    ok = function_name(out, m->wasm_index[fn], file, import_field_name(w->st, fn)) && ok;
  }
  if (w->has_start) {
    ok = write_uleb128(out, m->import_count + m->defined_count) && ok;
    ok = wasm_write_name(out, mem::lit("_start")) && ok;
  }
  if (!ok) {
    w->ok = false;
    return;
  }
  uint64_t entries = out->length - first;
  uint8_t head[kLongestHead];
  uint64_t size = 5 + 1 + uleb128_length(entries) + entries;
  uint8_t* at = head;
  *at++ = kSectionCustom;
  at = put_uleb(at, size);
  at = put_uleb(at, 4);
  std::memcpy(at, "name", 4);
  at += 4;
  *at++ = 0x01;
  at = put_uleb(at, entries);
  uint64_t head_length = static_cast<uint64_t>(at - head);
  uint8_t* base = out->region.base;
  std::memmove(base + section + head_length, base + first, entries);
  std::memcpy(base + section, head, head_length);
  out->length = section + head_length + entries;
}

}  // namespace

void wasm_module_free(WasmModule* m) {
  mem::Buffer* buffers[] = {&m->output,     &m->bodies,       &m->data,  &m->data_relocs, &m->table_relocs,
                            &m->type_bytes, &m->type_offsets, &m->marks, &m->calls,       &m->body_head};
  for (mem::Buffer* b : buffers) mem::buffer_release(b);
  if (m->arena.base != nullptr) mem::release(&m->arena);
}

mem::Bytes import_module_name(const sema::CompileState* st, FnIndex fn) {
  const sema::FnTable* fns = &st->decls.fns;
  mem::Bytes lib{st->lib_names.region.base + fns->lib_offset[fn], fns->lib_length[fn]};
  mem::Bytes dll = mem::lit(".dll");
  if (ends_with(lib, dll)) lib.len -= dll.len;
  return lib;
}

mem::Bytes import_field_name(const sema::CompileState* st, FnIndex fn) {
  const sema::FnTable* fns = &st->decls.fns;
  front::FileIndex file = fns->module[fn];
  front::TokenIndex token = front::decl_name_token(st, file, fns->node[fn]);
  return front::module_token_text(st, file, token);
}

bool is_host_import(const sema::CompileState* st, FnIndex fn) {
  if (!st->decls.fns.imported[fn]) return false;
  mem::Bytes module = import_module_name(st, fn);
  if (mem::eq(module, mem::lit("wasm"))) return false;
  return !st->options.lib || mem::eq(module, wasm_host_module_name(&st->options));
}

bool wasm_collect_imports(const sema::CompileState* st, WasmModule* m, mem::Buffer* hosts) {
  const sema::FnTable* fns = &st->decls.fns;
  uint32_t count = 0;
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    if (!is_host_import(st, fn)) continue;
    mem::Bytes module = import_module_name(st, fn);
    mem::Bytes field = import_field_name(st, fn);
    uint32_t found = kNoFunction;
    mem::U32s list = mem::buffer_u32s(hosts);
    for (uint32_t j = 0; j < list.len && found == kNoFunction; j++) {
      if (mem::eq(import_module_name(st, list.ptr[j]), module) && mem::eq(import_field_name(st, list.ptr[j]), field)) {
        found = j;
      }
    }
    if (found != kNoFunction) {
      m->wasm_index[fn] = found;
      continue;
    }
    if (!mem::buffer_push_u32(hosts, fn)) return false;
    m->wasm_index[fn] = count++;
  }
  m->needs_exit = 0;
  m->exit_index = kNoFunction;
  mem::U32s list = mem::buffer_u32s(hosts);
  for (uint32_t j = 0; j < list.len; j++) {
    if (mem::eq(import_module_name(st, list.ptr[j]), mem::lit("host")) &&
        mem::eq(import_field_name(st, list.ptr[j]), mem::lit("exit"))) {
      m->exit_index = j;
      break;
    }
  }
  if (m->exit_index == kNoFunction && !st->options.lib) {
    m->needs_exit = 1;
    m->exit_index = count++;
  }
  m->import_count = count;
  uint32_t defined = 0;
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    if (!fns->imported[fn]) m->wasm_index[fn] = count + defined++;
  }
  m->defined_count = defined;
  return true;
}

bool wasm_intern_func_type(WasmModule* m, mem::Bytes type, uint32_t* index) {
  uint64_t count = m->type_offsets.length;
  for (uint32_t t = 0; t < count; t++) {
    if (mem::eq(type_at(m, t), type)) {
      *index = t;
      return true;
    }
  }
  if (!mem::buffer_push_u32(&m->type_offsets, static_cast<uint32_t>(m->type_bytes.length))) return false;
  if (!mem::buffer_append(&m->type_bytes, type.ptr, type.len)) {
    m->type_offsets.length--;
    return false;
  }
  *index = static_cast<uint32_t>(count);
  return true;
}

void wasm_patch_leb(uint8_t* bytes, uint64_t length, uint64_t position, uint32_t value, bool wide) {
  uint32_t width = wide ? 10 : 5;
  if (position + width > length) return;
  for (uint32_t k = 0; k < width; k++) {
    uint64_t group = k * 7 < 32 ? (static_cast<uint64_t>(value) >> (7 * k)) & 0x7f : 0;
    bytes[position + k] = static_cast<uint8_t>(group | (k + 1 < width ? 0x80 : 0x00));
  }
}

bool wasm_patch_type_reloc(WasmModule* m, const check::FnCtx* c, uint32_t position, uint32_t target) {
  mem::U32s starts = mem::buffer_u32s(&c->wasm.indirect_starts);
  uint64_t start = starts.ptr[target];
  uint64_t end = target + 1 < starts.len ? starts.ptr[target + 1] : c->wasm.indirect_types.length;
  uint32_t index = 0;
  mem::Bytes type{c->wasm.indirect_types.region.base + start, end - start};
  if (!wasm_intern_func_type(m, type, &index)) return false;
  wasm_patch_leb(m->bodies.region.base, m->bodies.length, position, index, false);
  return true;
}

bool wasm_write_const_expr(mem::Buffer* b, uint64_t value, bool wide) {
  bool ok = put(b, wide ? 0x42 : kOpI32Const);
  ok = write_sleb128(b, static_cast<int64_t>(value)) && ok;
  return put(b, kOpEnd) && ok;
}

bool wasm_write_name(mem::Buffer* b, mem::Bytes text) {
  bool ok = write_uleb128(b, text.len);
  return mem::buffer_append(b, text.ptr, text.len) && ok;
}

bool wasm_write_section(mem::Buffer* out, uint8_t id, mem::Bytes payload) {
  bool ok = put(out, id);
  ok = write_uleb128(out, payload.len) && ok;
  return mem::buffer_append(out, payload.ptr, payload.len) && ok;
}

bool wasm_intern_function_types(WasmModule* m, check::FnCtx* c, const mem::Buffer* hosts) {
  const sema::CompileState* st = c->st;
  mem::Buffer type{};
  if (!mem::buffer_init(&type, 1, kScratchFirst)) return false;
  bool ok = true;
  auto intern_row = [&](FnIndex fn) {
    type.length = 0;
    ok = wasmcode::wasm_write_func_type(c, fn, &type) && ok;
    ok = ok && wasm_intern_func_type(m, mem::buffer_bytes(&type), &m->type_index[fn]);
  };
  mem::U32s list = mem::buffer_u32s(hosts);
  for (uint64_t j = 0; ok && j < list.len; j++) intern_row(list.ptr[j]);
  // Later declarations of an import take the type of its first one.
  const sema::FnTable* fns = &st->decls.fns;
  for (FnIndex fn = 0; ok && fn < fns->count; fn++) {
    if (is_host_import(st, fn)) m->type_index[fn] = m->type_index[list.ptr[m->wasm_index[fn]]];
  }
  if (ok && m->needs_exit) ok = wasm_intern_func_type(m, mem::Bytes{kExitType, sizeof kExitType}, &m->exit_type);
  for (FnIndex fn = 0; ok && fn < fns->count; fn++) {
    if (!fns->imported[fn]) intern_row(fn);
  }
  mem::buffer_release(&type);
  return ok;
}

ProgramLayout program_layout(uint64_t data_length) {
  ProgramLayout l{};
  l.stack_limit = (kDataAddress + data_length + 16) / 16 * 16;
  l.stack_top = l.stack_limit + kStackBytes;
  l.heap_base = (l.stack_top + kPageBytes - 1) / kPageBytes * kPageBytes;
  l.pages = l.heap_base / kPageBytes;
  return l;
}

bool write_wasm_module(sema::CompileState* st, WasmModule* m, uint32_t main, const mem::Buffer* hosts) {
  Writer w{};
  w.st = st;
  w.m = m;
  w.hosts = hosts;
  w.main = main;
  w.wide = st->wasm32 == 0;
  w.has_start = main != kNoFunction;
  w.library = st->options.lib != 0;
  w.library_data = w.library && wasm_any_export_needs(st, m, kUsesData);
  w.library_globals = w.library && wasm_any_export_needs(st, m, kUsesFrame | kUsesData);
  w.ok = true;
  // The sections before the code go to `output`; the code, data and names
  // of a program to the bodies after its code entries when those sections
  // fit in the room in front, else to `output` too. Sized up front, the
  // Buffers seldom grow by copying what they hold.
  uint64_t functions = st->decls.fns.count + 2;
  uint64_t head = m->type_bytes.length + functions * kOtherBytesPerFunction;
  uint64_t tail = m->data.length + functions * kNameBytesPerFunction;
  w.out = &m->output;
  if (!mem::buffer_reserve(&m->bodies, 1, kScratchFirst + tail) ||
      !mem::buffer_init(&m->output, 1, kOutputFirst + head) ||
      !mem::buffer_init(&w.payload, 1, kScratchFirst + functions * kOtherBytesPerFunction) ||
      !mem::buffer_init(&w.scratch, 1, kScratchFirst) ||
      (w.has_start && !wasm_intern_func_type(m, mem::Bytes{kStartType, sizeof kStartType}, &w.start_type))) {
    mem::buffer_release(&w.payload);
    mem::buffer_release(&w.scratch);
    return false;
  }
  w.layout = program_layout(m->data.length);
  resolve_relocations(&w);
  w.ok = mem::buffer_append(&m->output, kHeader, sizeof kHeader) && w.ok;
  write_types(&w);
  write_imports(&w);
  write_functions(&w);
  if (w.table_count > 0) write_table(&w);
  if (!w.library) {
    write_memory(&w);
    write_globals(&w);
  }
  write_exports(&w);
  if (w.table_count > 0) write_elements(&w);
  if (w.library) {
    write_library_code(&w);
  } else {
    write_program_code(&w);
  }
  if (m->data.length != 0 && (!w.library || w.library_data)) write_data(&w);
  write_names(&w);
  m->file = mem::Bytes{w.out->region.base + w.file_start, w.out->length - w.file_start};
  mem::buffer_release(&w.payload);
  mem::buffer_release(&w.scratch);
  return w.ok;
}

}  // namespace wasm

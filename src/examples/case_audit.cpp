#include "examples/case_audit.h"

#include <cstring>

#include "front/diag.h"
#include "front/parse_tree.h"
#include "native/code_reloc.h"
#include "runtime/fmt.h"
#include "sema/types.h"
#include "x64/emit.h"

namespace examples {

using front::NodeIndex;
using front::NodeKind;
using front::ParseTree;
using mem::Bytes;
using mem::lit;

namespace {

// The reason of a case in order of the checks: imports, file openers, the
// syntax scan of the user's modules, the call graph.
AuditReason reason_of(const sema::CompileState* st, const ir::Image* image);

constexpr uint32_t kPointerRecordsMax = 64;
// The stack reserve of the executables we write (1 MiB), the room a case's
// thread needs besides its own frames, and what a function whose frame we
// cannot read counts: as much as the whole reserve.
constexpr uint64_t kStackReserve = 0x100000;
constexpr uint64_t kStackSpare = 0x10000;
constexpr uint64_t kUnknownFrame = 0x100000;
// push rbp; mov rbp, rsp; sub rsp, imm32: the prologue whose imm32 is the
// frame size. Frames of 4096 bytes and more start with a probing prologue.
constexpr uint8_t kPrologue[7] = {0x55, 0x48, 0x89, 0xE5, 0x48, 0x81, 0xEC};
// The return address and the saved frame pointer.
constexpr uint64_t kFrameLinkBytes = 16;

bool is_import(const sema::CompileState* st, sema::FnIndex f) { return st->decls.fns.imported[f] != 0; }

bool is_std_module(const sema::CompileState* st, front::FileIndex m) { return front::file_at(st, m)->is_std != 0; }

Bytes fn_name(const sema::CompileState* st, sema::FnIndex f) {
  return sema::node_name(st, st->decls.fns.module[f], st->decls.fns.node[f]);
}

Bytes library_name(const sema::CompileState* st, sema::FnIndex f) {
  return Bytes{mem::at<uint8_t>(st->lib_names, st->decls.fns.lib_offset[f]), st->decls.fns.lib_length[f]};
}

const native::CodeReloc* relocs_of(const ir::Image* image, sema::FnIndex f) {
  return mem::at<native::CodeReloc>(image->relocs, image->first_relocs[f]);
}

bool is_call_or_address(uint32_t kind) {
  return kind == static_cast<uint32_t>(native::CodeRelocKind::Call) ||
         kind == static_cast<uint32_t>(native::CodeRelocKind::Faddr);
}

// ---------------------------------------------------------------------------
// Imports: every import is a kernel32 function of the allowlist declared in
// a standard-library module. An import in a user module fails whatever its
// name, and imports never called count as well.
bool imports_allowed(const sema::CompileState* st) {
  for (sema::FnIndex f = 0; f < st->decls.fns.count; f++) {
    if (!is_import(st, f)) continue;
    if (!is_std_module(st, st->decls.fns.module[f]) || !mem::eq(library_name(st, f), lit("kernel32.dll")) ||
        !name_in_list(kernel32_allowlist(), fn_name(st, f))) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// File openers: a fixpoint over the relocations marks every function that
// calls a file-opening import or a marked function, directly or through a
// function address. Only user code counts: library functions that open
// files are fine unless user code reaches them. No memory for the marks
// counts as an opener.
bool reaches_file_opener(const sema::CompileState* st, const ir::Image* image) {
  uint64_t n = st->decls.fns.count;
  mem::Arena region{};
  if (!mem::arena_init(&region, n + 16)) return true;
  // Taken from the arena, not read at its base: the bytes past `used` are
  // not the caller's (and are poisoned under ASan).
  uint8_t* marked = mem::alloc(&region, n + 1, 1).ptr;
  if (marked == nullptr) {
    mem::release(&region);
    return true;
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (sema::FnIndex f = 0; f < n; f++) {
      if (is_import(st, f) || marked[f]) continue;
      const native::CodeReloc* r = relocs_of(image, f);
      for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
        bool opener = r[i].kind == static_cast<uint32_t>(native::CodeRelocKind::Import) &&
                      name_in_list(kernel32_file_openers(), fn_name(st, r[i].target));
        if (opener || (is_call_or_address(r[i].kind) && marked[r[i].target])) {
          marked[f] = 1;
          changed = true;
          break;
        }
      }
    }
  }
  bool found = false;
  for (sema::FnIndex f = 0; f < n && !found; f++) {
    found = marked[f] && !is_import(st, f) && !is_std_module(st, st->decls.fns.module[f]);
  }
  mem::release(&region);
  return found;
}

// ---------------------------------------------------------------------------
// The syntax scan.

// Record names of the standard library whose records hold a pointer, as
// bare texts.
struct PointerRecords {
  Bytes names[kPointerRecordsMax];
  uint32_t count;
};

bool in_records(const PointerRecords* records, Bytes name) {
  for (uint32_t i = 0; i < records->count; i++) {
    if (mem::eq(records->names[i], name)) return true;
  }
  return false;
}

Bytes token_text(const sema::CompileState* st, front::FileIndex m, front::TokenIndex t) {
  return front::module_token_text(st, m, t);
}

// The last name of a T_NAME node (its b operand).
Bytes type_last_name(const sema::CompileState* st, front::FileIndex m, NodeIndex type) {
  return token_text(st, m, front::node_b(&front::file_at(st, m)->tree, type));
}

// A pointer or slice type, an array of such, or a record of the list.
bool has_pointer_type(const sema::CompileState* st, front::FileIndex m, NodeIndex type,
                      const PointerRecords* records) {
  const ParseTree* t = &front::file_at(st, m)->tree;
  while (type != 0 && front::node_kind(t, type) == NodeKind::T_ARRAY) type = front::node_c(t, type);
  if (type == 0) return false;
  NodeKind k = front::node_kind(t, type);
  if (k == NodeKind::T_PTR || k == NodeKind::T_SLICE) return true;
  return k == NodeKind::T_NAME && in_records(records, type_last_name(st, m, type));
}

// Passes over the library's `rec` declarations (unions are not considered)
// until none adds a name: a record is added when a field has a pointer type.
void pointer_records(const sema::CompileState* st, PointerRecords* records) {
  records->count = 0;
  for (bool added = true; added;) {
    added = false;
    for (front::FileIndex m = 0; m < st->file_count; m++) {
      if (!is_std_module(st, m)) continue;
      const ParseTree* t = &front::file_at(st, m)->tree;
      for (NodeIndex n = 1; n < t->node_count; n++) {
        if (front::node_kind(t, n) != NodeKind::D_REC || records->count == kPointerRecordsMax) continue;
        Bytes name = token_text(st, m, front::node_extra(t, n, 2));
        if (in_records(records, name)) continue;
        front::WordIndex fields = front::node_b(t, n);
        for (uint32_t i = 0; i < front::list_count(t, fields); i++) {
          if (has_pointer_type(st, m, front::node_b(t, front::list_item(t, fields, i)), records)) {
            records->names[records->count++] = name;
            added = true;
            break;
          }
        }
      }
    }
  }
}

bool is_field(const ParseTree* t, NodeIndex n) { return n != 0 && front::node_kind(t, n) == NodeKind::FIELD; }

// The name after the dot of a FIELD node.
Bytes field_name(const sema::CompileState* st, front::FileIndex m, NodeIndex n) {
  return token_text(st, m, front::node_a(&front::file_at(st, m)->tree, n) + 1);
}

// A call's reason: `cast`, `slice`, `.release`, `.arg`, or a field passed as
// `wr` or `out` (spread arguments, mode 3, do not count).
AuditReason call_reason(const sema::CompileState* st, front::FileIndex m, NodeIndex call) {
  const ParseTree* t = &front::file_at(st, m)->tree;
  NodeIndex callee = front::node_b(t, call);
  if (callee != 0 && front::node_kind(t, callee) == NodeKind::IDENT) {
    Bytes name = token_text(st, m, front::node_a(t, callee));
    if (mem::eq(name, lit("cast"))) return AuditReason::Cast;
    if (mem::eq(name, lit("slice"))) return AuditReason::SliceFromPointer;
  }
  if (is_field(t, callee)) {
    Bytes name = field_name(st, m, callee);
    if (mem::eq(name, lit("release"))) return AuditReason::MemoryReleased;
    if (mem::eq(name, lit("arg"))) return AuditReason::CommandLineRead;
  }
  front::WordIndex args = front::node_c(t, call);
  for (uint32_t i = 0; i < front::list_count(t, args); i++) {
    uint32_t word = front::list_item(t, args, i);
    uint32_t mode = word >> 30;
    if ((mode == 1 || mode == 2) && is_field(t, word & 0x3fffffff)) return AuditReason::FieldPassedOut;
  }
  return AuditReason::Clean;
}

// What one node of a user module gives, checking in the audit's order.
AuditReason node_reason(const sema::CompileState* st, front::FileIndex m, NodeIndex n,
                        const PointerRecords* records) {
  const front::SourceFile* file = front::file_at(st, m);
  const ParseTree* t = &file->tree;
  NodeKind k = front::node_kind(t, n);
  if (k == NodeKind::T_PTR || k == NodeKind::T_SLICE || k == NodeKind::NIL) return AuditReason::PointerValue;
  if (k == NodeKind::INDEX) return AuditReason::Index;
  if (k == NodeKind::ASM) return AuditReason::Asm;
  if (k == NodeKind::ASSIGNMULTI) return AuditReason::AssignMulti;
  if (k == NodeKind::UNARY) {
    front::TokenKind op = file->tokens.kinds[front::node_a(t, n)];
    if (op == front::TokenKind::Star) return AuditReason::PointerAccess;
    if (op == front::TokenKind::Amp) return AuditReason::AddressTaken;
  }
  if (k == NodeKind::FIELD && mem::eq(field_name(st, m, n), lit("ptr"))) return AuditReason::PointerValue;
  if (k == NodeKind::ASSIGN && is_field(t, front::node_b(t, n))) return AuditReason::FieldWritten;
  if (k == NodeKind::CALL) {
    AuditReason r = call_reason(st, m, n);
    if (r != AuditReason::Clean) return r;
  }
  if (k == NodeKind::T_NAME && in_records(records, type_last_name(st, m, n))) return AuditReason::PointerValue;
  return AuditReason::Clean;
}

// The user's modules in file-table order, each node by number: the first
// node with a reason gives it.
AuditReason scan_user_modules(const sema::CompileState* st) {
  PointerRecords records{};
  pointer_records(st, &records);
  for (front::FileIndex m = 0; m < st->file_count; m++) {
    if (is_std_module(st, m)) continue;
    const ParseTree* t = &front::file_at(st, m)->tree;
    for (NodeIndex n = 1; n < t->node_count; n++) {
      AuditReason r = node_reason(st, m, n, &records);
      if (r != AuditReason::Clean) return r;
    }
  }
  return AuditReason::Clean;
}

// ---------------------------------------------------------------------------
// The call graph of the machine code.

// The stack a function's frame takes: the frame size its prologue reserves
// plus the return address and saved frame pointer, or the whole reserve
// when the prologue is not the plain one.
uint64_t frame_bytes(const ir::Image* image, sema::FnIndex f) {
  uint64_t at = ir::kImageHeaderBytes + image->code_offsets[f];
  if (image->code.length < at + sizeof kPrologue + 4) return kUnknownFrame;
  const uint8_t* code = image->code.region.base + at;
  if (std::memcmp(code, kPrologue, sizeof kPrologue) != 0) return kUnknownFrame;
  uint32_t frame = 0;
  std::memcpy(&frame, code + sizeof kPrologue, 4);
  return frame + kFrameLinkBytes;
}

// Depth-first over the calls and function addresses between the program's
// own functions, with an explicit stack (a generated call chain may be long):
// a function's depth is its frame plus the deepest of its targets.
enum : uint8_t { kNew = 0, kOnPath = 1, kDone = 2 };

struct Walk {
  uint8_t* state;
  uint64_t* depth;
  // Per stack entry: the function and the index of its next relocation.
  mem::Buffer stack;  // u32 pairs
  bool cycle;
};

bool push_function(Walk* w, sema::FnIndex f) {
  w->state[f] = kOnPath;
  w->depth[f] = 0;
  return mem::buffer_push_u32(&w->stack, f) && mem::buffer_push_u32(&w->stack, 0);
}

// Computes the depth of `root` and of everything it reaches; false when the
// stack could not grow.
bool walk_from(Walk* w, const sema::CompileState* st, const ir::Image* image, sema::FnIndex root) {
  if (!push_function(w, root)) return false;
  while (w->stack.length != 0) {
    mem::U32s top = mem::buffer_u32s(&w->stack);
    sema::FnIndex f = top.ptr[top.len - 2];
    uint32_t next = top.ptr[top.len - 1];
    if (next == image->reloc_counts[f]) {
      w->depth[f] += frame_bytes(image, f);
      w->state[f] = kDone;
      w->stack.length -= 2;
      if (w->stack.length != 0) {
        mem::U32s below = mem::buffer_u32s(&w->stack);
        sema::FnIndex caller = below.ptr[below.len - 2];
        uint64_t d = w->depth[f];
        if (d > w->depth[caller]) w->depth[caller] = d;
      }
      continue;
    }
    top.ptr[top.len - 1] = next + 1;
    const native::CodeReloc& r = relocs_of(image, f)[next];
    if (!is_call_or_address(r.kind) || is_import(st, r.target)) continue;
    if (w->state[r.target] == kOnPath) {
      w->cycle = true;
    } else if (w->state[r.target] == kDone) {
      if (w->depth[r.target] > w->depth[f]) w->depth[f] = w->depth[r.target];
    } else if (!push_function(w, r.target)) {
      return false;
    }
  }
  return true;
}

AuditReason call_graph_reason(const sema::CompileState* st, const ir::Image* image) {
  uint64_t n = st->decls.fns.count;
  mem::Arena region{};
  Walk w{};
  if (!mem::arena_init(&region, 9 * n + 64) || !mem::buffer_init(&w.stack, 4, 64)) {
    mem::release(&region);
    return AuditReason::DeepStack;
  }
  w.depth = reinterpret_cast<uint64_t*>(mem::alloc(&region, 8 * n + 8, 8).ptr);
  w.state = mem::alloc(&region, n + 1, 1).ptr;
  bool ok = true;
  uint64_t deepest = 0;
  for (sema::FnIndex f = 0; f < n && ok; f++) {
    if (is_import(st, f)) continue;
    if (w.state[f] == kNew) ok = walk_from(&w, st, image, f);
    if (w.depth[f] > deepest) deepest = w.depth[f];
  }
  mem::buffer_release(&w.stack);
  mem::release(&region);
  if (!ok) return AuditReason::DeepStack;
  if (w.cycle) return AuditReason::Cycle;
  return deepest + kStackSpare < kStackReserve ? AuditReason::Clean : AuditReason::DeepStack;
}

AuditReason reason_of(const sema::CompileState* st, const ir::Image* image) {
  if (!imports_allowed(st)) return AuditReason::Import;
  if (reaches_file_opener(st, image)) return AuditReason::FileOpened;
  AuditReason r = scan_user_modules(st);
  if (r != AuditReason::Clean) return r;
  return call_graph_reason(st, image);
}

}  // namespace

bool audit_init(CaseAudit* audit) {
  *audit = CaseAudit{};
  if (mem::buffer_init(&audit->clean_cases, 4, 256) && mem::buffer_init(&audit->alone_text, 1, 4096)) return true;
  audit_free(audit);
  return false;
}

void audit_free(CaseAudit* audit) {
  mem::buffer_release(&audit->clean_cases);
  mem::buffer_release(&audit->alone_text);
}

void audit_case(CaseAudit* audit, const sema::CompileState* st, const ir::Image* image, CaseNumber number) {
  audit->audited_count++;
  AuditReason reason = reason_of(st, image);
  if (reason == AuditReason::Clean) {
    if (mem::buffer_push_u32(&audit->clean_cases, number)) audit->clean_count++;
    return;
  }
  uint8_t digits[fmt::DEC_DIGITS];
  Bytes case_text = fmt::dec(number, digits);
  Bytes text = audit_reason_text(static_cast<uint32_t>(reason));
  // One append of the whole line, so that a failed growth drops it whole.
  uint8_t line[fmt::DEC_DIGITS + 64];
  uint64_t len = 0;
  mem::copy(mem::MutBytes{line, case_text.len}, case_text);
  len += case_text.len;
  line[len++] = '\t';
  mem::copy(mem::MutBytes{line + len, text.len}, text);
  len += text.len;
  line[len++] = '\n';
  (void)mem::buffer_append(&audit->alone_text, line, len);
}

AuditReason audit_reason(const sema::CompileState* st, const ir::Image* image) { return reason_of(st, image); }

Bytes audit_reason_text(uint32_t code) {
  switch (code) {
#define AUDIT_REASON(e, number, text) \
  case number:                        \
    return lit(text);
#include "examples/audit_reasons.def"
  }
  return lit("none");
}

bool name_in_list(Bytes list, Bytes name) {
  if (name.len == 0) return false;
  for (uint64_t i = 0; i + name.len + 1 < list.len; i++) {
    if (list.ptr[i] != ' ') continue;
    if (std::memcmp(list.ptr + i + 1, name.ptr, name.len) == 0 && list.ptr[i + 1 + name.len] == ' ') return true;
  }
  return false;
}

Bytes kernel32_allowlist() {
  return lit(
      " CloseHandle CreateFileW ExitProcess GetCommandLineW GetFileSizeEx GetFileType GetFullPathNameW "
      "GetLastError GetProcessHeap GetStdHandle HeapAlloc HeapFree QueryPerformanceCounter "
      "QueryPerformanceFrequency ReadFile SetLastError VirtualAlloc VirtualFree WriteFile ");
}

Bytes kernel32_file_openers() { return lit(" CreateFileW GetFullPathNameW "); }

}  // namespace examples

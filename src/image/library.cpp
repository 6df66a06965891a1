/*
 * Turns a compiled program into the tables and buffers that a library writer fills its file from.
 * build_library picks the writer by option and target. prepare_library runs the compile step, then
 * walks the relocations from the exports to find what must be written and measures each function's
 * constant data; copy_included_functions then gives those functions new offsets, which
 * emit_sysv_export_thunks relies on. All of these steps share one LibraryPlan, whose tables are
 * indexed by function row, so the order of the calls matters. check_linux_library uses the same
 * marks to record what a Linux library cannot support.
 */
#include "image/library.h"

#include "check/stmt.h"
#include "front/diagnostics.h"
#include "image/coff_library.h"
#include "image/dll.h"
#include "image/elf_imports.h"
#include "image/elf_object.h"
#include "image/linux_x64_link.h"
#include "native/code_reloc.h"
#include "runtime/io.h"
#include "sema/diag.h"
#include "x64/emit.h"
#include "x64/sysv_thunks.h"

namespace image {

namespace {

// The System V registers that carry arguments: a library export or a C
// function beyond them would need stack arguments, which the thunks do not
// move.
inline constexpr uint32_t kSysvIntParams = 6;
// The System V convention counts the two classes apart: integers travel in rdi, rsi, rdx, rcx, r8
// and r9, floating-point values in xmm0 to xmm7.
inline constexpr uint32_t kSysvFloatParams = 8;

// The relocations of all functions lie in one array, where first_relocs gives each function's
// first entry: with a first entry of 40, i = 2 reads entry 42. The caller keeps i below
// reloc_counts[f], and the sum is taken in 64 bits so that it cannot wrap.
const native::CodeReloc* reloc_at(const ir::Image* image, sema::FnIndex f, uint32_t i) {
  return mem::at<native::CodeReloc>(image->relocs, uint64_t{image->first_relocs[f]} + i);
}

bool has_code(const sema::CompileState* st, sema::FnIndex f) {
  return !st->decls.fns.imported[f] && check::fn_has_checkable_body(st, f);
}

bool in_std(const sema::CompileState* st, sema::FnIndex f) {
  return front::file_at(st, st->decls.fns.module[f])->is_std != 0;
}

// The `os` module's `state`: the one function that knows where the state
// page lies.
bool is_os_state_function(const sema::CompileState* st, sema::FnIndex f) {
  // The tests on the row come before the comparisons of text, and the standard-library test keeps
  // a user's own function named `state` from matching.
  return has_code(st, f) && in_std(st, f) &&
         mem::eq(front::file_at(st, st->decls.fns.module[f])->path, mem::lit("std/os.zr")) &&
         mem::eq(sema::fn_name(st, f), mem::lit("state"));
}

// The kind is tested before the lookup, so `marked` is read only with the target of a call, which
// is a function row.
bool calls_marked(const ir::Image* image, sema::FnIndex f, const uint8_t* marked) {
  for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
    const native::CodeReloc* r = reloc_at(image, f, i);
    if (static_cast<native::CodeRelocKind>(r->kind) == native::CodeRelocKind::Call && marked[r->target]) return true;
  }
  return false;
}

// Marks the included functions that reach the `os` state: `state` itself,
// then the standard-library functions that call a marked one, until a pass
// marks nothing.
void mark_os_state_users(const sema::CompileState* st, const ir::Image* image, const LibraryPlan* plan,
                         uint8_t* uses_os_state) {
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (plan->included[f] && is_os_state_function(st, f)) uses_os_state[f] = 1;
  }
  // One pass is not enough when a caller has a lower row than its callee. If row 3 calls row 7 and
  // row 7 calls `state` at row 9, the first pass marks 7, the second marks 3 and the third changes
  // nothing. Marks are never cleared, so the loop must end.
  bool changed = true;
  while (changed) {
    changed = false;
    for (sema::FnIndex f = 0; f < fns->count; f++) {
      // User functions stay unmarked, so the marks stop at the border of the standard library and
      // only the user function that crosses it is reported.
      if (!plan->included[f] || uses_os_state[f] || !in_std(st, f)) continue;
      if (calls_marked(image, f, uses_os_state)) {
        uses_os_state[f] = 1;
        changed = true;
      }
    }
  }
}

// Closes the diagnostic being built at the function's declaration; a failed
// append sets the state's flag.
void close_at_function(sema::CompileState* st, sema::FnIndex f, bool ok) {
  front::FileIndex module = st->decls.fns.module[f];
  // diag_close stands before the test of `ok`, so the diagnostic is closed even when one of its
  // text appends failed.
  if (!front::diag_close(st, module, front::node_token(st, module, st->decls.fns.node[f])) || !ok) {
    st->out_of_memory = 1;
  }
}

// "not supported in a library on target <t> yet: more than 6 integer or 8
// floating-point parameters" unless the function's parameters fit the
// System V registers.
void check_param_limit(sema::CompileState* st, sema::FnIndex f) {
  // Each class has its own limit: 6 integers together with 8 floats pass, while 7 integers and no
  // float are reported.
  uint32_t floats = x64::count_float_params(&st->decls, f);
  uint32_t ints = sema::declared_param_count(&st->decls.fns, f) - floats;
  if (ints <= kSysvIntParams && floats <= kSysvFloatParams) return;
  front::diag_begin(st);
  // The chain stops at the first append that fails; close_at_function then turns the false result
  // into the out-of-memory flag.
  bool ok = front::diag_text(st, mem::lit("not supported in a library on target ")) &&
            front::diag_text(st, sema::target_message_name(st->target)) &&
            front::diag_text(st, mem::lit(" yet: more than ")) && front::diag_number(st, kSysvIntParams) &&
            front::diag_text(st, mem::lit(" integer or ")) && front::diag_number(st, kSysvFloatParams) &&
            front::diag_text(st, mem::lit(" floating-point parameters"));
  close_at_function(st, f, ok);
}

void report_os_state_user(sema::CompileState* st, sema::FnIndex f) {
  front::diag_begin(st);
  bool ok = front::diag_text(st, mem::lit("not supported in a library yet: `os` keeps its state in the "
                                          "executable's state page"));
  close_at_function(st, f, ok);
}

void report_unsupported_import(sema::CompileState* st, sema::FnIndex f) {
  // The length is checked before 4 is taken off, since the unsigned result would wrap for a
  // shorter name. "linux.dll" has 9 bytes and shows as the 5 bytes "linux"; a name under 4 bytes
  // shows as nothing.
  mem::Bytes lib = import_library_name(st, f);
  // The library is shown without its ".dll".
  mem::Bytes shown{lib.ptr, lib.len >= 4 ? lib.len - 4 : 0};
  front::diag_begin(st);
  bool ok = front::diag_text(st, mem::lit("not supported in a library on target ")) &&
            front::diag_text(st, sema::target_message_name(st->target)) && front::diag_text(st, mem::lit(": ")) &&
            front::diag_text(st, shown) && front::diag_text(st, mem::lit(".")) &&
            front::diag_text(st, import_symbol_name(st, f));
  close_at_function(st, f, ok);
}

// Takes n zeroed entries of T from the arena; null when it has no room.
template <typename T>
T* carve(mem::Arena* arena, uint64_t n) {
  // Every table starts at a multiple of 8 at least, so each can cost up to 7 bytes of padding;
  // library_plan_bytes allows 8 for each.
  mem::MutBytes b = mem::alloc(arena, n * sizeof(T), alignof(T) < 8 ? 8 : alignof(T));
  return reinterpret_cast<T*>(b.ptr);
}

}  // namespace

int report_library_diagnostics(sema::CompileState* st, bufio::Writer* w) {
  uint8_t sort_failed = 0;
  uint64_t errors = front::print_diagnostics(w, st, &sort_failed);
  // The flush puts the diagnostics out before a possible out-of-memory message, which does not go
  // through this writer. Running out of memory then outranks the errors, because the printed list
  // may be incomplete.
  bufio::flush(w);
  if (sort_failed || st->out_of_memory) {
    io::eprint_out_of_memory();
    return 2;
  }
  return errors != 0 ? 1 : 0;
}

int compile_library_program(sema::CompileState* st, ir::Image* image, bufio::Writer* w, CompileProgramFn compile) {
  switch (compile(st, image)) {
    case CompileOutcome::Done:
      break;
    case CompileOutcome::OutOfMemory:
      bufio::flush(w);
      io::eprint_out_of_memory();
      return 2;
    case CompileOutcome::NotBuilt: {
      // What was reported still counts; a clean program stops for the
      // generator it lacks.
      int status = report_library_diagnostics(st, w);
      // A status of 1 or 2 means that something was already printed, so it takes precedence over
      // kLibraryNotBuilt, which tells the driver that nothing was.
      return status != 0 ? status : kLibraryNotBuilt;
    }
  }
  if (image->failed_count != 0) return report_library_diagnostics(st, w);
  // Later steps such as check_linux_library add to the same list, so entries left in it would be
  // printed a second time with theirs.
  if (front::diagnostic_count(&st->diagnostics) != 0) {
    int status = report_library_diagnostics(st, w);
    if (status != 0) return status;
    // Warnings, findings and notes only: they were shown once.
    front::diagnostics_clear(&st->diagnostics);
  }
  return 0;
}

uint64_t count_exported_functions(const sema::CompileState* st) {
  const sema::FnTable* fns = &st->decls.fns;
  uint64_t n = 0;
  for (sema::FnIndex f = 0; f < fns->count; f++) n += fns->exported[f] ? 1 : 0;
  return n;
}

void report_no_exports(mem::Bytes source) {
  io::eprint(source);
  io::eprint(mem::lit(": error: the library exports no functions\n"));
}

// For 100 functions this gives 25 * 101 + 56 + 256 = 2837 bytes. A table added to
// library_plan_init must be counted here too.
uint64_t library_plan_bytes(uint64_t fn_count) {
  // One byte and six u32 entries per row, plus alignment room for seven
  // tables.
  return 25 * (fn_count + 1) + 7 * 8 + 256;
}

bool library_plan_init(mem::Arena* arena, uint64_t fn_count, LibraryPlan* plan) {
  *plan = LibraryPlan{};
  plan->fn_count = fn_count;
  // The extra entry keeps each table non-empty for a program without functions.
  uint64_t n = fn_count + 1;
  plan->included = carve<uint8_t>(arena, n);
  plan->work = carve<uint32_t>(arena, n);
  // The walk leaves old row numbers behind in this storage, so thunk_offset means something only
  // for the rows that emit_sysv_export_thunks has set; the others need not be 0. Marking again
  // after the thunks are emitted would destroy their offsets.
  plan->thunk_offset = plan->work;
  plan->code_offset = carve<uint32_t>(arena, n);
  plan->data_offset = carve<uint32_t>(arena, n);
  plan->data_size = carve<uint32_t>(arena, n);
  plan->import_a = carve<uint32_t>(arena, n);
  plan->import_b = carve<uint32_t>(arena, n);
  return plan->included != nullptr && plan->work != nullptr && plan->code_offset != nullptr &&
         plan->data_offset != nullptr && plan->data_size != nullptr && plan->import_a != nullptr &&
         plan->import_b != nullptr;
}

// Walks the call graph with an explicit stack, starting from the exports. A function is marked
// when it is pushed, not when it is popped, which is what keeps it from being pushed twice: if
// export 2 calls 5 and 5 calls 2, row 5 is pushed once and row 2 is not pushed again.
void mark_included_functions(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan) {
  const sema::FnTable* fns = &st->decls.fns;
  uint64_t top = 0;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!fns->exported[f]) continue;
    plan->included[f] = 1;
    plan->work[top++] = f;
  }
  // Every function is pushed at most once, so the stack never outgrows its
  // table.
  while (top != 0) {
    sema::FnIndex f = plan->work[--top];
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = reloc_at(image, f, i);
      auto kind = static_cast<native::CodeRelocKind>(r->kind);
      bool reaches = false;
      switch (kind) {
        case native::CodeRelocKind::Call:
        case native::CodeRelocKind::Faddr:
          reaches = true;
          break;
        case native::CodeRelocKind::Import:
        case native::CodeRelocKind::Rodata:
        case native::CodeRelocKind::Trap:
        case native::CodeRelocKind::Cov:
          break;
      }
      // `reaches` is tested first, so `included` is indexed only by targets that are function
      // rows.
      if (!reaches || plan->included[r->target]) continue;
      plan->included[r->target] = 1;
      plan->work[top++] = r->target;
    }
  }
}

// Goes through the rows backwards, because a block ends where the block of the next function with
// code starts. With 40 bytes of data, offsets 0 and 24 for rows 0 and 2, and an import at row 1,
// row 2 gets 40 - 24 = 16, row 1 gets 0 and row 0 gets 24. Taking the import's offset 0 as a start
// would have left row 0 with nothing.
void compute_data_sizes(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan) {
  uint64_t end = image->rodata.length;
  for (sema::FnIndex f = static_cast<sema::FnIndex>(st->decls.fns.count); f > 0; f--) {
    sema::FnIndex fn = f - 1;
    // Only functions the compile loop recorded have a constant-data offset;
    // the others (imports, functions without a checkable body) keep 0,
    // which must not cut the block of the function before them.
    if (!has_code(st, fn)) {
      plan->data_size[fn] = 0;
      continue;
    }
    uint32_t start = image->rodata_offsets[fn];
    // The size reaches up to the next block, so it includes any padding between the two.
    plan->data_size[fn] = static_cast<uint32_t>(end - start);
    end = start;
  }
}

// The bytes are copied as they are, without applying relocations; those still have to be resolved
// against the new offsets. Rows left out keep offset 0, which is also a valid offset for the first
// function copied, so `included` must be consulted before an offset is used.
bool copy_included_functions(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan,
                             mem::Buffer* code, mem::Buffer* rodata) {
  bool refers_to_data = false;
  for (sema::FnIndex f = 0; f < st->decls.fns.count; f++) {
    if (!plan->included[f]) continue;
    // Padding comes before the offset is recorded: at a length of 35 the buffer grows to 48, and
    // 48 is the function's offset.
    if (!ir::pad_code_16(code)) return false;
    plan->code_offset[f] = static_cast<uint32_t>(code->length);
    // Code offsets in the Image count from the end of its reserved header bytes, so these are
    // added for the read; the output buffer has no such area.
    const uint8_t* fn_code = mem::at<uint8_t>(image->code, ir::kImageHeaderBytes + uint64_t{image->code_offsets[f]});
    if (!mem::buffer_append(code, fn_code, image->code_sizes[f])) return false;
    // An alignment of 0 or 1 needs no padding. Otherwise the block must start at a multiple of it,
    // or the data inside would lose the alignment it was laid out with.
    uint32_t align = image->rodata_aligns[f];
    if (align > 1 && !mem::pad_to_multiple(rodata, align)) return false;
    plan->data_offset[f] = static_cast<uint32_t>(rodata->length);
    const uint8_t* data = mem::at<uint8_t>(image->rodata, image->rodata_offsets[f]);
    if (!mem::buffer_append(rodata, data, plan->data_size[f])) return false;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      if (static_cast<native::CodeRelocKind>(reloc_at(image, f, i)->kind) == native::CodeRelocKind::Rodata) {
        refers_to_data = true;
      }
    }
  }
  // A reference to constant data of size 0 still needs a section to point
  // into.
  if (refers_to_data && rodata->length == 0) return mem::buffer_push_byte(rodata, 0);
  return true;
}

// Must run after copy_included_functions and on the same buffer, since each thunk is given the
// function's code_offset there, and after the marking walk, whose stack it overwrites.
bool emit_sysv_export_thunks(const sema::CompileState* st, LibraryPlan* plan, mem::Buffer* code) {
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!fns->sysv[f]) continue;
    if (!ir::pad_code_16(code)) return false;
    plan->thunk_offset[f] = static_cast<uint32_t>(code->length);
    if (!x64::emit_sysv_entry_thunk(code, &st->decls, f, plan->code_offset[f])) return false;
  }
  return true;
}

// A result of 0 alone does not mean that there is something to write: a program without exports
// also gives 0 when they are not required. The caller has to look at *ready before it uses the
// plan, and on that path the arena is not initialised here.
int prepare_library(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                    bool require_exports, CompileProgramFn compile, LibraryPlan* plan, mem::Arena* arena,
                    uint8_t* ready) {
  *ready = 0;
  int status = compile_library_program(st, image, w, compile);
  if (status != 0) return status;
  uint64_t exports = count_exported_functions(st);
  if (exports == 0) {
    if (!require_exports) return 0;
    report_no_exports(source);
    return 1;
  }
  uint64_t n = st->decls.fns.count;
  // The arena is initialised before anything is carved from it. When only the carving fails it
  // stays initialised, so the caller's release is needed on this path as well.
  if (!mem::arena_init(arena, library_plan_bytes(n)) || !library_plan_init(arena, n, plan)) {
    io::eprint_out_of_memory();
    return 2;
  }
  plan->export_count = exports;
  mark_included_functions(st, image, plan);
  compute_data_sizes(st, image, plan);
  *ready = 1;
  return 0;
}

x64::LinuxImportKind linux_library_import_kind(const sema::CompileState* st, sema::FnIndex fn, int32_t* number) {
  mem::Bytes lib = import_library_name(st, fn);
  x64::LinuxImportKind kind = x64::x64_linux_resolve_import(lib, import_symbol_name(st, fn), number);
  // An answer from the resolver stands. A name it does not know is refused if it belongs to one of
  // the three platform libraries; under any other library name it counts as a C function.
  if (kind != x64::LinuxImportKind::NotAvailable) return kind;
  bool platform = mem::eq(lib, mem::lit("linux.dll")) || mem::eq(lib, mem::lit("kernel32.dll")) ||
                  mem::eq(lib, mem::lit("macos.dll"));
  return platform ? x64::LinuxImportKind::NotAvailable : x64::LinuxImportKind::ForeignC;
}

void check_linux_library(sema::CompileState* st, const ir::Image* image, const LibraryPlan* plan,
                         uint8_t* uses_os_state, uint8_t* import_seen) {
  // The marks must be complete before the loop, because a function may call a marked one that has
  // a higher row.
  mark_os_state_users(st, image, plan, uses_os_state);
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!plan->included[f]) continue;
    if (fns->exported[f]) check_param_limit(st, f);
    // The standard-library functions between a user function and `state`
    // are not reported: the user's call is what has to change.
    if (!in_std(st, f) && calls_marked(image, f, uses_os_state)) report_os_state_user(st, f);
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = reloc_at(image, f, i);
      // import_seen is indexed by the import's row, so an import called from many places is
      // examined, and reported, once.
      if (static_cast<native::CodeRelocKind>(r->kind) != native::CodeRelocKind::Import || import_seen[r->target]) continue;
      import_seen[r->target] = 1;
      int32_t number = -1;
      switch (linux_library_import_kind(st, r->target, &number)) {
        case x64::LinuxImportKind::NotAvailable:
          report_unsupported_import(st, r->target);
          break;
        case x64::LinuxImportKind::ForeignC:
          // A C function is held to the same register limits as an export, but the diagnostic is
          // placed at the import's declaration.
          check_param_limit(st, r->target);
          break;
        case x64::LinuxImportKind::SystemCall:
        case x64::LinuxImportKind::GetStdHandle:
        case x64::LinuxImportKind::WriteFile:
        case x64::LinuxImportKind::RtlMoveMemory:
          break;
      }
    }
  }
}

int build_library(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                  mem::Bytes dll_name, bool require_exports, CompileProgramFn compile, mem::Buffer* out) {
  *out = mem::Buffer{};
  // The DLL option is tested before the target, so it decides alone; without it, every target
  // other than LinuxX64 gets a COFF object.
  if (st->options.dll) return write_dll(st, image, w, source, dll_name, require_exports, compile, out);
  if (st->target == config::TargetKind::LinuxX64) {
    return require_exports ? elfobj_write_library(st, image, w, source, compile, out)
                           : elfobj_write_library_quiet(st, image, w, source, compile, out);
  }
  return require_exports ? coff_write_library(st, image, w, source, compile, out)
                         : coff_write_library_quiet(st, image, w, source, compile, out);
}

}  // namespace image

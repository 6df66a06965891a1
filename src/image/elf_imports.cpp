/*
 * Gives the imported functions of a program shared slots and reports imports a target refuses.
 * import_slots_init must succeed before collect_import_slots fills the table; the link's own
 * classifier decides what each import is, so no target rules appear here.
 */
#include "image/elf_imports.h"

#include "runtime/io.h"
#include "sema/diag.h"

namespace image {

namespace {

// Six u32 arrays; 8 bytes of slack each for their alignment.
inline constexpr uint64_t kSlotArrays = 6;

uint32_t* take_u32s(mem::Arena* a, uint64_t n) {
  mem::MutBytes m = mem::alloc(a, n * sizeof(uint32_t), alignof(uint32_t));
  if (m.ptr == nullptr) return nullptr;
  mem::fill(m, 0);
  return reinterpret_cast<uint32_t*>(m.ptr);
}

}  // namespace

// For 9 functions this is 6 * (10 * 4 + 8) = 288 bytes. The + 1 must match the one in
// import_slots_init.
uint64_t import_slots_bytes(uint64_t fn_count) { return kSlotArrays * ((fn_count + 1) * sizeof(uint32_t) + 8); }

bool import_slots_init(mem::Arena* a, uint64_t fn_count, ImportSlots* out) {
  *out = ImportSlots{};
  uint64_t n = fn_count + 1;
  out->slot_of = take_u32s(a, n);
  out->first_fn = take_u32s(a, n);
  out->kind = take_u32s(a, n);
  out->number = reinterpret_cast<int32_t*>(take_u32s(a, n));
  out->param_count = take_u32s(a, n);
  out->stub_offset = take_u32s(a, n);
  // A failed array does not stop the others from being taken, so all six are checked together
  // here.
  return out->slot_of && out->first_fn && out->kind && out->number && out->param_count && out->stub_offset;
}

mem::Bytes import_library_name(const sema::CompileState* st, sema::FnIndex fn) {
  const sema::FnTable* fns = &st->decls.fns;
  // A view into the state's name storage, not a copy.
  return mem::Bytes{mem::at<uint8_t>(st->lib_names, fns->lib_offset[fn]), fns->lib_length[fn]};
}

mem::Bytes import_symbol_name(const sema::CompileState* st, sema::FnIndex fn) { return sema::fn_name(st, fn); }

void collect_import_slots(const sema::CompileState* st, ImportClassifier classify, ImportSlots* slots) {
  const sema::FnTable* fns = &st->decls.fns;
  slots->count = 0;
  for (sema::FnIndex fn = 0; fn < fns->count; fn++) {
    // Functions that are not imported keep slot_of 0, which is also a real slot, so readers must
    // check `imported` first.
    if (!fns->imported[fn]) continue;
    mem::Bytes lib = import_library_name(st, fn);
    mem::Bytes name = import_symbol_name(st, fn);
    // A linear search over the slots: a program imports a few dozen
    // functions at most.
    SlotIndex s = 0;
    while (s < slots->count) {
      sema::FnIndex other = slots->first_fn[s];
      // Both names must match. If rows 2 and 5 declare the same import with 1 and 3 parameters,
      // they share one slot, whose first_fn is 2 and whose param_count ends at 3.
      if (mem::eq(import_library_name(st, other), lib) && mem::eq(import_symbol_name(st, other), name)) break;
      s++;
    }
    if (s == slots->count) {
      slots->count++;
      slots->first_fn[s] = fn;
      // Stays -1 when the classifier sets no number.
      int32_t number = -1;
      slots->kind[s] = classify(lib, name, &number);
      slots->number[s] = number;
      // Starts at 0 so that the maximum taken below also covers the function that opened the slot.
      slots->param_count[s] = 0;
    }
    slots->slot_of[fn] = s;
    if (fns->param_count[fn] > slots->param_count[s]) slots->param_count[s] = fns->param_count[fn];
  }
}

void report_refused_imports(sema::CompileState* st, ImportClassifier classify, uint32_t refused,
                            mem::Bytes target) {
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!fns->imported[f]) continue;
    mem::Bytes lib = import_library_name(st, f);
    mem::Bytes name = import_symbol_name(st, f);
    int32_t number = -1;
    // Classifies each function rather than each slot, so an import declared twice is reported at
    // both declarations.
    if (classify(lib, name, &number) != refused) continue;
    // The library is shown without its ".dll".
    mem::Bytes shown{lib.ptr, lib.len >= 4 ? lib.len - 4 : 0};
    front::FileIndex module = fns->module[f];
    front::diag_begin(st);
    bool ok = front::diag_text(st, mem::lit("not supported on target ")) && front::diag_text(st, target) &&
              front::diag_text(st, mem::lit(": ")) && front::diag_text(st, shown) &&
              front::diag_text(st, mem::lit(".")) && front::diag_text(st, name);
    // diag_close stands first so that it runs, and ends the diagnostic, even when an append has
    // failed.
    if (!front::diag_close(st, module, front::node_token(st, module, fns->node[f])) || !ok) st->out_of_memory = 1;
  }
}

void report_out_of_range(mem::Bytes what, mem::Bytes target) {
  // Needs no compile state, so the message carries no source position.
  io::eprint(mem::lit("zarn: "));
  io::eprint(what);
  io::eprint(mem::lit(" is out of range on target "));
  io::eprint(target);
  io::eprint(mem::lit("\n"));
}

}  // namespace image

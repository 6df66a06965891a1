// Runs the baseline generator's code in this process: every function of a
// collected test program is checked and compiled, the functions are laid
// out in one executable mapping (each at a multiple of 16, their constant
// data after the code), calls, constant-data and function-address
// relocations are resolved, and a function is called through a Windows x64
// function pointer, the convention of generated code on every target.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "native/code_reloc.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "x64/emit.h"
#include "x64/o0.h"
#include "x64/o1.h"

namespace o0_test {

// Up to eight argument words; extra words are ignored by a callee that
// takes fewer (the caller owns the stack arguments in this convention).
using NativeFn = uint64_t(__attribute__((ms_abi)) *)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                                     uint64_t, uint64_t);

struct CompiledFn {
  bool compiled = false;
  // Compiled by the -O1 generator (not given up on).
  bool optimised = false;
  bool lost = false;
  // The -O1 generator's allocation check failed.
  bool alloc_check_failed = false;
  // The op the generator lost, and its opcode.
  check::IrIndex lost_op = 0;
  uint8_t lost_opcode = 0;
  std::vector<uint8_t> code;
  std::vector<uint8_t> const_data;
  std::vector<native::CodeReloc> relocs;
  // Line table rows (code offset, mark) and coverage probes.
  std::vector<uint32_t> line_marks;
  uint32_t probes = 0;
};

class Native {
 public:
  Native() = default;
  ~Native() {
    if (region_ != nullptr) munmap(region_, region_size_);
  }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  // Checks and compiles every function with a body; false (with a failure)
  // when a check fails or memory runs out. A function whose generator
  // reports a lost value is remembered, not a failure here. With
  // `optimising`, the -O1 generator runs first, and the baseline generator
  // on a fresh check of the functions it gives up on (its preparation may
  // have rewritten their IR).
  bool compile(sema::CompileState* st, bool optimising = false) {
    sema::CompileState copy;
    check::private_state_copy(&copy, st);
    check::FnCtx ctx{};
    if (!check::fn_ctx_init(&ctx, &copy)) {
      ADD_FAILURE() << "fn_ctx_init";
      return false;
    }
    bool ok = true;
    fns_.assign(st->decls.fns.count, CompiledFn{});
    for (uint32_t fn = 0; ok && fn < st->decls.fns.count; fn++) {
      if (!check::fn_has_checkable_body(st, fn)) continue;
      if (!check::check_function(&ctx, fn)) {
        ADD_FAILURE() << "function " << fn << " does not check";
        ok = false;
        break;
      }
      x64::X64Report report{};
      CompiledFn* out = &fns_[fn];
      int r = optimising ? x64::x64_emit_function(&ctx, &report) : 0;
      out->optimised = r == 1;
      if (r == 0) {
        if (optimising && !check::check_function(&ctx, fn)) {
          ADD_FAILURE() << "function " << fn << " does not check again";
          ok = false;
          break;
        }
        r = x64::x64_o0_function(&ctx, &report);
      }
      if (r != 1) {
        out->alloc_check_failed = report.alloc_check_failed != 0;
        out->lost = true;
        out->lost_op = report.lost_value_op;
        if (report.lost_value_op < ctx.ir->count) out->lost_opcode = check::ir_op(ctx.ir, report.lost_value_op)->opcode;
        continue;
      }
      uint64_t frame = check::frame_size_bytes(&ctx);
      x64::x64_set_frame_size(&ctx, static_cast<uint32_t>(frame));
      const uint8_t* code = ctx.code.region.base;
      out->code.assign(code, code + ctx.code.length);
      const uint8_t* data = ctx.const_data.region.base;
      out->const_data.assign(data, data + ctx.const_data.length);
      mem::Items<native::CodeReloc> rel = mem::items<native::CodeReloc>(ctx.relocs);
      out->relocs.assign(rel.begin(), rel.end());
      mem::Items<uint32_t> marks = mem::items<uint32_t>(ctx.code_line_marks);
      out->line_marks.assign(marks.begin(), marks.end());
      out->compiled = true;
    }
    if (copy.out_of_memory) ok = false;
    check::fn_ctx_free(&ctx);
    return ok && link();
  }

  const CompiledFn& fn(uint32_t index) const { return fns_[index]; }
  size_t count() const { return fns_.size(); }
  // The coverage counters of a function after runs (empty without probes).
  std::vector<uint8_t> counters(uint32_t fn) const {
    if (fns_[fn].probes == 0) return {};
    const uint8_t* p = region_ + counters_at_[fn];
    return std::vector<uint8_t>(p, p + fns_[fn].probes);
  }

  uint64_t call(uint32_t fn, const std::vector<uint64_t>& args) const {
    uint64_t a[8] = {};
    for (size_t i = 0; i < args.size() && i < 8; i++) a[i] = args[i];
    NativeFn f = reinterpret_cast<NativeFn>(region_ + offsets_[fn]);
    return f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  }

 private:
  // Lays the code out and resolves the relocations; false (with a failure)
  // for a relocation the in-process run cannot resolve (an import).
  bool link() {
    std::vector<uint8_t> image;
    offsets_.assign(fns_.size(), 0);
    for (size_t i = 0; i < fns_.size(); i++) {
      if (!fns_[i].compiled) continue;
      image.resize((image.size() + 15) & ~size_t{15}, 0xCC);
      offsets_[i] = image.size();
      image.insert(image.end(), fns_[i].code.begin(), fns_[i].code.end());
    }
    std::vector<size_t> data_at(fns_.size(), 0);
    for (size_t i = 0; i < fns_.size(); i++) {
      if (!fns_[i].compiled) continue;
      image.resize((image.size() + 15) & ~size_t{15}, 0);
      data_at[i] = image.size();
      image.insert(image.end(), fns_[i].const_data.begin(), fns_[i].const_data.end());
    }
    // Imports are not callable here: every import slot holds the address
    // of a ud2, so code that only mentions an import still runs.
    image.resize((image.size() + 15) & ~size_t{15}, 0);
    size_t trap = image.size();
    image.insert(image.end(), {0x0F, 0x0B});
    std::vector<size_t> import_slot(fns_.size(), 0);
    for (size_t i = 0; i < fns_.size(); i++) {
      for (const native::CodeReloc& r : fns_[i].relocs) {
        if (static_cast<native::CodeRelocKind>(r.kind) != native::CodeRelocKind::Import || r.target >= fns_.size()) continue;
        if (import_slot[r.target] != 0) continue;
        image.resize((image.size() + 7) & ~size_t{7}, 0);
        import_slot[r.target] = image.size();
        image.resize(image.size() + 8, 0);
      }
    }
    // Coverage counters, one byte per probe of each function, on pages of
    // their own that stay writable.
    image.resize((image.size() + 4095) & ~size_t{4095}, 0);
    writable_from_ = image.size();
    std::vector<size_t> counters_at(fns_.size(), 0);
    counters_at_.assign(fns_.size(), 0);
    for (size_t i = 0; i < fns_.size(); i++) {
      uint32_t probes = 0;
      for (const native::CodeReloc& r : fns_[i].relocs) {
        if (static_cast<native::CodeRelocKind>(r.kind) == native::CodeRelocKind::Cov && r.target + 1 > probes) {
          probes = r.target + 1;
        }
      }
      if (probes == 0) continue;
      counters_at[i] = image.size();
      counters_at_[i] = image.size();
      image.resize(image.size() + probes, 0);
      fns_[i].probes = probes;
    }
    for (size_t i = 0; i < fns_.size(); i++) {
      for (const native::CodeReloc& r : fns_[i].relocs) {
        size_t field = offsets_[i] + r.offset;
        size_t target = 0;
        switch (static_cast<native::CodeRelocKind>(r.kind)) {
          case native::CodeRelocKind::Call:
          case native::CodeRelocKind::Faddr:
            if (r.target >= fns_.size() || !fns_[r.target].compiled) {
              ADD_FAILURE() << "call of function " << r.target << ", which was not compiled";
              return false;
            }
            target = offsets_[r.target];
            break;
          case native::CodeRelocKind::Rodata:
            target = data_at[i] + r.target;
            break;
          case native::CodeRelocKind::Import:
            if (r.target >= fns_.size()) {
              ADD_FAILURE() << "import of function " << r.target;
              return false;
            }
            target = import_slot[r.target];
            break;
          case native::CodeRelocKind::Cov:
            target = counters_at[i] + r.target;
            break;
          case native::CodeRelocKind::Trap:
            ADD_FAILURE() << "relocation kind " << r.kind << " cannot run in process";
            return false;
        }
        size_t end = field + 4 + native::code_reloc_tail(static_cast<native::CodeRelocKind>(r.kind));
        int32_t rel = static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(end));
        std::memcpy(image.data() + field, &rel, 4);
      }
    }
    region_size_ = (image.size() + 4095) & ~size_t{4095};
    if (region_size_ == 0) return true;
    void* p = mmap(nullptr, region_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      ADD_FAILURE() << "mmap";
      return false;
    }
    region_ = static_cast<uint8_t*>(p);
    std::memcpy(region_, image.data(), image.size());
    for (size_t slot : import_slot) {
      if (slot == 0) continue;
      uint64_t address = reinterpret_cast<uint64_t>(region_ + trap);
      std::memcpy(region_ + slot, &address, 8);
    }
    if (mprotect(region_, writable_from_, PROT_READ | PROT_EXEC) != 0) {
      ADD_FAILURE() << "mprotect";
      return false;
    }
    return true;
  }

  std::vector<CompiledFn> fns_;
  std::vector<size_t> offsets_;
  std::vector<size_t> counters_at_;
  size_t writable_from_ = 0;
  uint8_t* region_ = nullptr;
  size_t region_size_ = 0;
};

}  // namespace o0_test

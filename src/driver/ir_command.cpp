// The `ir` command: load and collect the program, then dump the IR of every
// function the checker lowers, followed by the sorted diagnostics of the
// functions that failed.
#include <cstring>

#include "a64/alloc.h"
#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/dispatch.h"
#include "driver/pipeline.h"
#include "front/diagnostics.h"
#include "ir/ir_dump.h"
#include "native/intervals.h"
#include "rv64/regalloc.h"
#include "sema/embed_cache.h"
#include "x64/intervals.h"
#include "x64/linscan.h"
#include "x64/prep.h"

namespace driver {

namespace {

// The x86-64 assignment as the optimising generator makes it, without its
// check or fault injection: budget, preparation, intervals with XMM values,
// the scan.
bool assign_x64(check::FnCtx* c) {
  c->gpr_budget = c->st->options.regs != 0 ? c->st->options.regs : x64::kGprSlots;
  c->alloc_check_failed = 0;
  // The dump shows the assignment as made: fault 36 of --break-alloc, which
  // acts inside the preparation, stays off here like every other fault.
  uint32_t fault = c->st->options.break_alloc;
  c->st->options.break_alloc = 0;
  x64::x64_prepare_ir(c);
  c->st->options.break_alloc = fault;
  if (c->st->out_of_memory) return false;
  if (x64::x64_build_intervals(c, true) != native::kIntervalsBuilt) return false;
  x64::x64_assign_registers(c);
  return !c->st->out_of_memory;
}

constexpr ir::AllocDump kX64AllocDump{assign_x64, native::value_is_rematerialized, false, false};

// The RISC-V assignment as the optimising generator makes it, without its
// check or fault injection.
bool assign_rv64(check::FnCtx* c) { return rv64::rv_allocate_registers(c) == rv64::kRvAllocDone; }

constexpr ir::AllocDump kRv64AllocDump{assign_rv64, native::value_is_rematerialized, true, true};

// The AArch64 assignment as the optimising generator makes it, without its
// check or fault injection.
bool assign_a64(check::FnCtx* c) { return a64::a64_allocate_registers(c) == a64::kAllocDone; }

constexpr ir::AllocDump kA64AllocDump{assign_a64, native::value_is_rematerialized, true, true};

// The assignment `--alloc` shows for the target; nullptr where none is
// built yet.
const ir::AllocDump* alloc_dump(config::TargetKind kind) {
  switch (kind) {
    case config::TargetKind::WindowsX64:
    case config::TargetKind::LinuxX64:
      return &kX64AllocDump;
    case config::TargetKind::LinuxRiscv64:
      return &kRv64AllocDump;
    case config::TargetKind::LinuxArm64:
    case config::TargetKind::MacosArm64:
      return &kA64AllocDump;
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
      break;
  }
  return nullptr;
}

}  // namespace

int cmd_ir(mem::Bytes path, const config::BuildOptions* options, config::TargetKind kind) {
  const ir::AllocDump* alloc = options->alloc ? alloc_dump(kind) : nullptr;
  if (options->alloc && alloc == nullptr) {
    // The wasm targets have no register assignment.
    print_usage();
    return 2;
  }
  sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  state.target = kind;
  state.std_override = config::TargetKind::WindowsX64;
  state.options = *options;
  CommandWriters w{};
  if (!command_writers_init(&w)) return 2;

  int status = load_phase(&state, path, &w.err);
  if (status != 0) return status;
  status = collect_phase(&state, &w.err);
  if (status != 0) return status;
  // The collect phase printed its notes and findings already.
  front::diagnostics_clear(&state.diagnostics);
  sema::EmbedCache embed_cache;
  if (!sema::embed_cache_init(&embed_cache)) return out_of_memory();
  state.embed_cache = &embed_cache;
  bool dumped = ir::ir_dump(&state, &w.out, alloc);
  sema::embed_cache_free(&embed_cache);
  if (!dumped) {
    bufio::flush(&w.out);
    return out_of_memory();
  }
  bufio::flush(&w.out);
  uint8_t sort_failed = 0;
  uint64_t errors = front::print_diagnostics(&w.err, &state, &sort_failed);
  bufio::flush(&w.err);
  if (sort_failed || state.out_of_memory) return out_of_memory();
  return errors != 0 ? 1 : 0;
}

}  // namespace driver

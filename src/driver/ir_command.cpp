// The `ir` command: load and collect the program, then dump the IR of every
// function the checker lowers, followed by the sorted diagnostics of the
// functions that failed.
#include <cstring>

#include "driver/commands.h"
#include "driver/dispatch.h"
#include "driver/pipeline.h"
#include "front/diagnostics.h"
#include "ir/ir_dump.h"
#include "runtime/io.h"

namespace driver {

namespace {

// One arena holds the standard-output buffer (64 KiB) and the
// standard-error buffer of the diagnostics (4 KiB), with room to spare for
// alignment.
constexpr uint64_t kIrArenaBytes = 69696;
constexpr uint64_t kIrOutputBufferBytes = 65536;

int out_of_memory() {
  io::eprint(mem::lit("zarn: out of memory\n"));
  return 2;
}

}  // namespace

int cmd_ir(mem::Bytes path, const config::BuildOptions* options, config::TargetKind kind) {
  if (options->opt_level != 0 || options->alloc) {
    // The -O1 IR passes and the register assignment are not built yet.
    print_usage();
    return 2;
  }
  sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  state.target = kind;
  state.std_override = config::TargetKind::WindowsX64;
  state.options = *options;
  mem::Arena arena{};
  if (!mem::arena_init(&arena, kIrArenaBytes)) return out_of_memory();
  mem::MutBytes out_space = mem::alloc(&arena, kIrOutputBufferBytes, 1);
  mem::MutBytes err_space = mem::alloc(&arena, kDiagnosticsBufferBytes, 1);
  bufio::Writer out{};
  bufio::Writer err{};
  bufio::stdout_writer(&out, out_space.ptr, out_space.len);
  bufio::stderr_writer(&err, err_space.ptr, err_space.len);

  int status = load_phase(&state, path, &err);
  if (status != 0) return status;
  status = collect_phase(&state, &err);
  if (status != 0) return status;
  // The collect phase printed its notes and findings already.
  front::diagnostics_clear(&state.diagnostics);
  if (!ir::ir_dump(&state, &out)) {
    bufio::flush(&out);
    return out_of_memory();
  }
  bufio::flush(&out);
  uint8_t sort_failed = 0;
  uint64_t errors = front::print_diagnostics(&err, &state, &sort_failed);
  bufio::flush(&err);
  if (sort_failed || state.out_of_memory) return out_of_memory();
  return errors != 0 ? 1 : 0;
}

}  // namespace driver

// The `ir` command: load and collect the program, then dump the IR of every
// function the checker lowers, followed by the sorted diagnostics of the
// functions that failed.
#include <cstring>

#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/dispatch.h"
#include "driver/pipeline.h"
#include "front/diagnostics.h"
#include "ir/ir_dump.h"
#include "sema/embed_cache.h"

namespace driver {

int cmd_ir(mem::Bytes path, const config::BuildOptions* options, config::TargetKind kind) {
  if (options->alloc) {
    // The register assignment is not built yet.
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
  bool dumped = ir::ir_dump(&state, &w.out);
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

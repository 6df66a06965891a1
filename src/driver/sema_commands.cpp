// The declaration commands: decls and callgraph.
#include <cstring>

#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/pipeline.h"
#include "runtime/bufio.h"
#include "sema/callgraph.h"
#include "sema/compile_state.h"
#include "sema/decls_print.h"

namespace driver {

int cmd_decls(mem::Bytes path) {
  // Whatever the command line says, the program is collected for the
  // Windows x86-64 target with every build option off and no prelude.
  sema::CompileState st = {};
  CommandWriters w{};
  if (!command_writers_init(&w)) return 2;
  int status = load_phase(&st, path, &w.err);
  if (status != 0) return status;
  status = collect_phase(&st, &w.err);
  if (status != 0) return status;
  if (!sema::print_decls(&st, &w.out)) return out_of_memory();
  bufio::flush(&w.out);
  return 0;
}

int cmd_callgraph(mem::Bytes path, const config::BuildOptions* options) {
  sema::CompileState st;
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  CommandWriters w{};
  if (!command_writers_init(&w)) return 2;
  int status = load_phase(&st, path, &w.err);
  if (status != 0) return status;
  // report_ends makes collection build the graph; no body is checked, so no
  // termination finding can come of it here.
  st.options = *options;
  st.options.report_ends = 1;
  status = collect_phase(&st, &w.err);
  if (status != 0) return status;
  sema::print_call_graph(&st, &w.out);
  bufio::flush(&w.out);
  return 0;
}

}  // namespace driver

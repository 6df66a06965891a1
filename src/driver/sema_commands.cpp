// The declaration commands: decls and callgraph.
#include <cstring>

#include "driver/commands.h"
#include "driver/pipeline.h"
#include "runtime/bufio.h"
#include "runtime/io.h"
#include "sema/callgraph.h"
#include "sema/compile_state.h"
#include "sema/decls_print.h"

namespace driver {

int cmd_decls(mem::Bytes path) {
  // Whatever the command line says, the program is collected for the
  // Windows x86-64 target with every build option off and no prelude.
  sema::CompileState st = {};
  mem::Arena writers = {};
  if (!mem::arena_init(&writers, 65536 + 4096 + 64)) {
    io::eprint(mem::lit("zarn: out of memory\n"));
    return 2;
  }
  bufio::Writer out;
  bufio::Writer err;
  bufio::stdout_writer(&out, mem::alloc(&writers, 65536, 1).ptr, 65536);
  bufio::stderr_writer(&err, mem::alloc(&writers, 4096, 1).ptr, 4096);
  int status = load_phase(&st, path, &err);
  if (status != 0) return status;
  status = collect_phase(&st, &err);
  if (status != 0) return status;
  if (!sema::print_decls(&st, &out)) {
    io::eprint(mem::lit("zarn: out of memory\n"));
    return 2;
  }
  bufio::flush(&out);
  return 0;
}

int cmd_callgraph(mem::Bytes path, const config::BuildOptions* options) {
  sema::CompileState st;
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  mem::Arena writers = {};
  if (!mem::arena_init(&writers, 69696)) {
    io::eprint(mem::lit("zarn: out of memory\n"));
    return 2;
  }
  bufio::Writer out;
  bufio::Writer err;
  bufio::stdout_writer(&out, mem::alloc(&writers, 65536, 1).ptr, 65536);
  bufio::stderr_writer(&err, mem::alloc(&writers, 4096, 1).ptr, 4096);
  int status = load_phase(&st, path, &err);
  if (status != 0) return status;
  // report_ends makes collection build the graph; no body is checked, so no
  // termination finding can come of it here.
  st.options = *options;
  st.options.report_ends = 1;
  status = collect_phase(&st, &err);
  if (status != 0) return status;
  sema::print_call_graph(&st, &out);
  bufio::flush(&out);
  return 0;
}

}  // namespace driver

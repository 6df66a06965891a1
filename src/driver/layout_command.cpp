// `layout <file>`: where every compiled function lies in the code buffer of
// the Windows x86-64 image, one line per function of the program.
#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/dispatch.h"
#include "driver/pipeline.h"
#include "ir/image.h"
#include "runtime/fmt.h"
#include "runtime/io.h"
#include "sema/compile_state.h"
#include "sema/diag.h"

#include <cstring>

namespace driver {

int cmd_layout(mem::Bytes path, const config::BuildOptions* options) {
  sema::CompileState st;
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  st.options = *options;
  st.target = config::TargetKind::WindowsX64;
  st.std_override = config::TargetKind::WindowsX64;
  CommandWriters w{};
  if (!command_writers_init(&w)) return 2;
  int status = load_phase(&st, path, &w.err);
  if (status == 0) status = collect_phase(&st, &w.err);
  ir::Image image{};
  sema::FnIndex main = 0;
  bool complete = false;
  if (status == 0) status = compile_native(&st, &image, &w.err, path, &main, &complete);
  if (status != 0) return status;
  const sema::FnTable* fns = &st.decls.fns;
  uint8_t digits[fmt::HEX_DIGITS];
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (fns->imported[f]) continue;
    // Places in the code buffer, whose first 512 bytes are the header room.
    io::print(fmt::hex(uint64_t{image.code_offsets[f]} + ir::kImageHeaderBytes, digits));
    io::print(mem::lit(" "));
    io::print(fmt::hex(image.code_sizes[f], digits));
    io::print(mem::lit(" "));
    io::print(mem::base_name(front::file_at(&st, fns->module[f])->path));
    io::print(mem::lit("."));
    io::println(sema::fn_name(&st, f));
  }
  return 0;
}

}  // namespace driver

#include "driver/c_header_step.h"

#include "driver/command_io.h"
#include "driver/source.h"
#include "front/diagnostics.h"
#include "image/c_header.h"
#include "runtime/os.h"

namespace driver {

int emit_c_header(sema::CompileState* st, bufio::Writer* w, mem::Bytes header_path, mem::Buffer* text) {
  // The library step printed what the compile recorded; the store starts
  // empty so that only the header's own diagnostics are printed here.
  front::diagnostics_clear(&st->diagnostics);
  if (image::generate_c_header(st, header_path, text)) return 0;
  if (st->out_of_memory) return out_of_memory();
  uint8_t sort_failed = 0;
  front::print_diagnostics(w, st, &sort_failed);
  bufio::flush(w);
  if (sort_failed || st->out_of_memory) return out_of_memory();
  return 1;
}

int prepare_c_header(sema::CompileState* st, bufio::Writer* w, mem::Buffer* text) {
  *text = mem::Buffer{};
  if (!st->options.has_header) return 0;
  mem::Bytes path = st->options.header_path;
  for (uint64_t i = 0; i < path.len; i++) {
    if (path.ptr[i] >= 0x80) {
      report_non_ascii_path(path);
      return 2;
    }
  }
  return emit_c_header(st, w, path, text);
}

int write_c_header_file(mem::Bytes header_path, mem::Bytes text) {
  return write_output_file(header_path, text, false) ? 0 : 2;
}

}  // namespace driver

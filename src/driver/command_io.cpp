/*
 * Sets up a command's buffered output at its start and settles its exit status at its end, where a
 * recorded standard output error overrides whatever the handler returned.
 */
#include "driver/command_io.h"

#include "runtime/bufio.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace driver {

using mem::Bytes;
using mem::lit;

bool command_writers_init(CommandWriters* w) {
  *w = CommandWriters{};
  if (!mem::arena_init(&w->arena, kWritersArenaBytes)) {
    io::eprint_out_of_memory();
    return false;
  }
  // The arena's 69696 bytes cover both buffers (65536 + 4096) with 64 to spare, so neither result
  // is checked.
  mem::MutBytes out_space = mem::alloc(&w->arena, kOutputBufferBytes, 1);
  mem::MutBytes err_space = mem::alloc(&w->arena, kErrorBufferBytes, 1);
  bufio::stdout_writer(&w->out, out_space.ptr, out_space.len);
  bufio::stderr_writer(&w->err, err_space.ptr, err_space.len);
  return true;
}

int out_of_memory() {
  io::eprint_out_of_memory();
  return 2;
}

int finish_command(int status) {
  uint32_t code = io::stream_error(io::STD_OUTPUT);
  // A handler's 1 also becomes 2 when a write failed.
  if (code == 0) return status;
  report_output_error(code);
  return 2;
}

void report_output_error(uint32_t code) {
  uint8_t text[os::MESSAGE_SIZE] = {};
  uint64_t len = os::error_text(code, text, sizeof text);
  // The same form as the messages of other system failures, with the stream
  // named where those name the path.
  uint8_t space[4096];
  bufio::Writer w;
  bufio::stderr_writer(&w, space);
  bufio::write(&w, lit("zarn: standard output: "));
  bufio::write(&w, Bytes{text, len});
  bufio::write(&w, lit(" (os error "));
  bufio::print_decimal_to(&w, code);
  bufio::write(&w, lit(")\n"));
  // The buffer is on this function's stack, so the message must go out before the return.
  bufio::flush(&w);
}

}  // namespace driver

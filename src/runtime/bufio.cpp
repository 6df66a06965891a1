/*
 * Gathers small writes in the caller's array and passes them on through send. Each path that
 * empties the buffer goes through flush, so bytes leave in the order they came.
 */
#include "runtime/bufio.h"

#include "runtime/fmt.h"
#include "runtime/io.h"

namespace bufio {

void stdout_writer(Writer* w, uint8_t* buf, uint64_t cap) { *w = Writer{false, 0, buf, 0, cap}; }

void stderr_writer(Writer* w, uint8_t* buf, uint64_t cap) { *w = Writer{true, 0, buf, 0, cap}; }

namespace {

// send, keeping the first error code in the Writer.
void send_from(Writer* w, mem::Bytes s) {
  uint32_t code = send(w->to_error, s);
  if (code != 0 && w->error == 0) w->error = code;
}

}  // namespace

uint32_t send(bool to_error, mem::Bytes s) { return to_error ? io::eprint(s) : io::print(s); }

void flush(Writer* w) {
  send_from(w, mem::Bytes{w->buf, w->len});
  w->len = 0;
}

void write(Writer* w, mem::Bytes s) {
  if (s.len >= w->cap) {
    flush(w);
    send_from(w, s);
    return;
  }
  // Since s is shorter than cap here, it fits after a flush: with cap 8 and len 5, 4 bytes exceed
  // the room of 3, so len ends at 4.
  if (s.len > w->cap - w->len) flush(w);
  mem::copy(mem::MutBytes{w->buf + w->len, s.len}, s);
  w->len += s.len;
}

uint32_t finish(Writer* w) {
  flush(w);
  return w->error;
}

void print_decimal_to(Writer* w, uint64_t v) {
  uint8_t digits[fmt::DEC_DIGITS] = {};
  write(w, fmt::dec(v, digits));
}

}  // namespace bufio

#include "runtime/bufio.h"

#include "runtime/fmt.h"
#include "runtime/io.h"

namespace bufio {

void stdout_writer(Writer* w, uint8_t* buf, uint64_t cap) { *w = Writer{false, buf, 0, cap}; }

void stderr_writer(Writer* w, uint8_t* buf, uint64_t cap) { *w = Writer{true, buf, 0, cap}; }

void send(bool to_error, mem::Bytes s) {
  if (to_error) {
    io::eprint(s);
  } else {
    io::print(s);
  }
}

void flush(Writer* w) {
  send(w->to_error, mem::Bytes{w->buf, w->len});
  w->len = 0;
}

void write(Writer* w, mem::Bytes s) {
  if (s.len >= w->cap) {
    flush(w);
    send(w->to_error, s);
    return;
  }
  if (s.len > w->cap - w->len) flush(w);
  mem::copy(mem::MutBytes{w->buf + w->len, s.len}, s);
  w->len += s.len;
}

void print_decimal_to(Writer* w, uint64_t v) {
  uint8_t digits[fmt::DEC_DIGITS] = {};
  write(w, fmt::dec(v, digits));
}

}  // namespace bufio

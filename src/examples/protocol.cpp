#include "examples/protocol.h"

namespace examples {

namespace {

// One line of the output: [start, end) without its line feed and without a
// carriage return just before it.
struct Line {
  uint64_t start;
  uint64_t end;
};

// Reads a number from pos: spaces (0x20 only) are skipped, then digits are
// taken in wrapping 64-bit arithmetic. No digits read as 0. pos is left
// where the digits stopped.
uint64_t parse_decimal_field(mem::Bytes out, uint64_t end, uint64_t* pos) {
  uint64_t i = *pos;
  while (i < end && out.ptr[i] == ' ') i++;
  uint64_t value = 0;
  while (i < end && out.ptr[i] >= '0' && out.ptr[i] <= '9') {
    value = value * 10 + static_cast<uint64_t>(out.ptr[i] - '0');
    i++;
  }
  *pos = i;
  return value;
}

// Only rows the image is to run take its lines: a row judged in the
// interpreter, or given up, keeps what it has.
bool row_takes_lines(const ExampleResults* r, uint64_t index) {
  if (index >= r->count) return false;
  ExampleStatus s = result_status(r, index);
  return s == ExampleStatus::NotYetRun || s == ExampleStatus::Pending;
}

void parse_protocol_line(mem::Bytes out, Line line, ExampleResults* r) {
  // A line with fields: 0x01, the tag, a space, then the fields.
  bool has_fields = line.end - line.start >= 3 && out.ptr[line.start + 2] == ' ';
  if (!has_fields) return;
  uint64_t pos = line.start + 2;
  uint8_t tag = out.ptr[line.start + 1];
  switch (tag) {
    case static_cast<uint8_t>(TestLineTag::Text): {
      uint64_t index = parse_decimal_field(out, line.end, &pos);
      if (!row_takes_lines(r, index)) return;
      while (pos < line.end && out.ptr[pos] == ' ') pos++;
      r->text_start[index] = pos;
      r->text_end[index] = line.end;
      return;
    }
    case static_cast<uint8_t>(TestLineTag::Example): {
      uint64_t index = parse_decimal_field(out, line.end, &pos);
      uint64_t mask = parse_decimal_field(out, line.end, &pos);
      if (!row_takes_lines(r, index)) return;
      r->has_mask[index] = 1;
      r->mask[index] = mask;
      return;
    }
    case static_cast<uint8_t>(TestLineTag::Result): {
      uint64_t index = parse_decimal_field(out, line.end, &pos);
      uint64_t got = parse_decimal_field(out, line.end, &pos);
      uint64_t want = parse_decimal_field(out, line.end, &pos);
      if (!row_takes_lines(r, index)) return;
      r->has_result[index] = 1;
      r->got[index] = got;
      r->want[index] = want;
      return;
    }
    default:
      // S, D and unknown letters carry nothing for the rows. The tag is a
      // byte of the child's output, not a kind of ours, so it may be any.
      return;
  }
}

}  // namespace

void receive_test_output(ExampleResults* r, mem::Bytes output, uint32_t exit_code, uint8_t timed_out) {
  r->output = output;
  r->exit_code = exit_code;
  r->timed_out = timed_out;
  parse_test_output(output, r);
}

void parse_test_output(mem::Bytes output, ExampleResults* r) {
  r->last_line_start = 0;
  r->last_line_length = 0;
  uint64_t at = 0;
  while (at < output.len) {
    uint64_t end = at;
    while (end < output.len && output.ptr[end] != '\n') end++;
    Line line{at, end};
    at = end < output.len ? end + 1 : end;
    if (line.end > line.start && output.ptr[line.end - 1] == '\r') line.end--;
    if (line.end == line.start) continue;
    if (output.ptr[line.start] != kTestLineMark || line.end - line.start == 1) {
      r->last_line_start = line.start;
      r->last_line_length = line.end - line.start;
      continue;
    }
    parse_protocol_line(output, line, r);
  }
}

bool test_run_completed(mem::Bytes output, uint32_t exit_code, uint8_t timed_out) {
  if (timed_out != 0 || exit_code != 0) return false;
  for (uint64_t i = 0; i + 2 < output.len; i++) {
    if (output.ptr[i] != kTestLineMark || output.ptr[i + 1] != static_cast<uint8_t>(TestLineTag::Done)) continue;
    uint8_t after = output.ptr[i + 2];
    if (after == '\n' || after == '\r') return true;
  }
  return false;
}

}  // namespace examples

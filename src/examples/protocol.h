// The reading side of the test image's output: the lines that the contract
// runtime writes on the image's standard output, parsed into the rows of
// the result table.
//
// Every protocol line is the byte 0x01, a tag letter, and, when it has
// fields, one space and the fields separated by spaces; it ends with a line
// feed (a carriage return before it is dropped). Numbers are unsigned
// decimal. Anything else in the output is plain text that the program or a
// failed check wrote between the protocol lines.
#pragma once

#include <cstdint>

#include "examples/results.h"
#include "runtime/mem.h"

namespace examples {

// Tags of the protocol lines, as written after the 0x01 byte.
enum class TestLineTag : uint8_t {
  Start = 'S',    // index: the example starts
  Example = 'E',  // index, mask: its `assume` mask
  Result = 'R',   // index, got, want: the result and expected words
  Text = 'T',     // index, got text, want text: differing float texts
  Done = 'D',     // no fields: every example ran
};

// First byte of every protocol line.
inline constexpr uint8_t kTestLineMark = 0x01;

// Stores the captured output, exit code and time-out flag in r, then parses
// the output into r's rows.
void receive_test_output(ExampleResults* r, mem::Bytes output, uint32_t exit_code, uint8_t timed_out);

// Fills the rows that are still waiting (not yet run or pending) from the E,
// R and T lines of output, and records the last plain line. Malformed
// numbers read as what their digits give; lines for rows out of range or
// already judged by the interpreter change nothing.
void parse_test_output(mem::Bytes output, ExampleResults* r);

// True when the run ended by itself with exit code 0 and wrote its D line.
bool test_run_completed(mem::Bytes output, uint32_t exit_code, uint8_t timed_out);

}  // namespace examples

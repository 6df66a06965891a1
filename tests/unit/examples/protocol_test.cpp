// The reader of the test image's output: which lines fill which rows, the
// rows it must leave alone, the last plain line, and when a run counts as
// complete.
#include "examples/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace examples_protocol_test {
namespace {

using examples::ExampleResults;
using examples::ExampleStatus;

// A result table of n rows over vectors, every row pending unless set.
struct Rows {
  // These vectors own the storage that r points into. Resizing one, or copying a Rows, would leave
  // r pointing at the wrong memory.
  std::vector<uint64_t> mask, got, want, text_start, text_end, reason_start, reason_end;
  std::vector<uint8_t> has_mask, has_result, status, fault;
  ExampleResults r{};

  // Pending is set because only waiting rows accept lines; everything else starts at zero, so a
  // nonzero value afterwards came from the parser.
  explicit Rows(uint64_t n)
      : mask(n), got(n), want(n), text_start(n), text_end(n), reason_start(n), reason_end(n), has_mask(n),
        has_result(n), status(n, static_cast<uint8_t>(ExampleStatus::Pending)), fault(n) {
    r.mask = mask.data();
    r.got = got.data();
    r.want = want.data();
    r.text_start = text_start.data();
    r.text_end = text_end.data();
    r.has_mask = has_mask.data();
    r.has_result = has_result.data();
    r.status = status.data();
    r.fault = fault.data();
    r.reason_start = reason_start.data();
    r.reason_end = reason_end.data();
    r.count = n;
  }
  // The text is kept in the member because the parser reports positions as offsets into it, which
  // last_line and row_text cut out later.
  void parse(const std::string& out) {
    output = out;
    examples::parse_test_output(bytes(), &r);
  }
  mem::Bytes bytes() const { return mem::Bytes{reinterpret_cast<const uint8_t*>(output.data()), output.size()}; }
  std::string last_line() const { return output.substr(r.last_line_start, r.last_line_length); }
  // The end offset is exclusive, so a row without a text line has 0 for both and yields an empty
  // string.
  std::string row_text(uint64_t i) const { return output.substr(text_start[i], text_end[i] - text_start[i]); }
  std::string output;
};

TEST(TestOutput, LinesFillTheirRows) {
  struct Case {
    const char* name;
    std::string output;
    uint64_t rows;
    uint64_t row;
    uint8_t has_mask;
    uint64_t mask;
    uint8_t has_result;
    uint64_t got;
    uint64_t want;
  };
  // The literals are split after \x01 where the tag is E or D, since those are hex digits and
  // would be read as part of the escape; R, S and T need no split. In the wrapping case the values
  // are taken modulo 2^64: 18446744073709551616 is 2^64 and becomes 0, and 10^20 minus 5 * 2^64
  // leaves 7766279631452241920. The case beyond the rows names row 3 of a table with rows 0 to 2,
  // so row 2 must stay untouched.
  const Case cases[] = {
      {"mask with CR LF", "\x01" "E 3 5\r\n", 4, 3, 1, 5, 0, 0, 0},
      {"mask beyond the rows", "\x01" "E 3 5\r\n", 3, 2, 0, 0, 0, 0, 0},
      {"result at the very end, no line feed", "\x01" "E 0 0\n\x01" "R 0 7 18446744073709551615", 1, 0, 1, 0, 1,
       7, 18446744073709551615u},
      {"carriage return as the last byte", "\x01" "R 1 2 3\r", 2, 1, 0, 0, 1, 2, 3},
      {"more than 20 digits wrap", "\x01" "R 0 18446744073709551616 100000000000000000000\n", 1, 0, 0, 0, 1, 0,
       7766279631452241920u},
      {"missing fields read as 0", "\x01" "R 0\n", 1, 0, 0, 0, 1, 0, 0},
      {"digits stop at another byte", "\x01" "E 0 12x4\n", 1, 0, 1, 12, 0, 0, 0},
      {"no space after the tag: ignored", "\x01" "E0 5\n\x01R\n", 1, 0, 0, 0, 0, 0, 0},
      {"a later line overwrites", "\x01" "E 0 1\n\x01" "E 0 2\n", 1, 0, 1, 2, 0, 0, 0},
      {"extra spaces between fields", "\x01" "R  0   4  5\n", 1, 0, 0, 0, 1, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows(c.rows);
    rows.parse(c.output);
    if (c.row >= c.rows) continue;
    EXPECT_EQ(rows.has_mask[c.row], c.has_mask);
    EXPECT_EQ(rows.mask[c.row], c.mask);
    EXPECT_EQ(rows.has_result[c.row], c.has_result);
    EXPECT_EQ(rows.got[c.row], c.got);
    EXPECT_EQ(rows.want[c.row], c.want);
    // No other row changed.
    for (uint64_t i = 0; i < c.rows; i++) {
      if (i == c.row) continue;
      EXPECT_EQ(rows.has_mask[i] | rows.has_result[i], 0) << i;
    }
  }
}

TEST(TestOutput, OnlyWaitingRowsTakeLines) {
  const ExampleStatus statuses[] = {ExampleStatus::NotYetRun, ExampleStatus::Ran, ExampleStatus::Stopped,
                                    ExampleStatus::Pending, ExampleStatus::NotRun};
  Rows rows(5);
  std::string out;
  for (uint64_t i = 0; i < 5; i++) {
    rows.status[i] = static_cast<uint8_t>(statuses[i]);
    std::string n = std::to_string(i);
    // Each row is offered all three kinds of line, so its status alone decides whether they are
    // stored.
    out += "\x01" "E " + n + " 9\n\x01" "R " + n + " 1 2\n\x01" "T " + n + " 1.5 2\n";
  }
  rows.parse(out);
  for (uint64_t i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    // Rows 0 and 3 are the waiting ones; the other three must keep their zeros.
    bool waiting = statuses[i] == ExampleStatus::NotYetRun || statuses[i] == ExampleStatus::Pending;
    EXPECT_EQ(rows.has_mask[i], waiting ? 1 : 0);
    EXPECT_EQ(rows.has_result[i], waiting ? 1 : 0);
    EXPECT_EQ(rows.mask[i], waiting ? 9u : 0u);
    // A stored text ends after its tag and row number, so its end offset cannot be 0 and nonzero
    // means the line was taken.
    EXPECT_EQ(rows.text_end[i] != 0, waiting);
  }
}

TEST(TestOutput, TextLinesSpanBothTexts) {
  Rows rows(2);
  // Row 1 shows that extra spaces before the text and the CR after it are dropped while the inner
  // space stays. Row 0 gets nothing, because its tag is not followed by a space.
  rows.parse("\x01" "T 1  1.5 2\r\n\x01" "T0 3 4\n");
  EXPECT_EQ(rows.row_text(1), "1.5 2");
  EXPECT_EQ(rows.text_end[0], 0u);
  EXPECT_EQ(rows.has_mask[1] | rows.has_result[1], 0);
}

TEST(TestOutput, LastPlainLine) {
  struct Case {
    const char* name;
    std::string output;
    const char* last;
  };
  // A line counts as a protocol line only if something follows the 0x01 byte. CR is stripped
  // before the test for emptiness, so "\r\n" does not replace "kept".
  const Case cases[] = {
      {"protocol lines after the fault message", "\x01S 0\nf.zr:2:3: assume failed in f: x > 0\n\x01" "D\n\x01S 1\n",
       "f.zr:2:3: assume failed in f: x > 0"},
      {"a later plain line replaces it", "first\n\x01" "E 0 1\nsecond\r\n", "second"},
      {"the single byte 0x01 is plain", "text\n\x01\n", "\x01"},
      {"empty lines change nothing", "kept\n\n\r\n", "kept"},
      {"a last line without a line feed", "\x01" "D\ntail", "tail"},
      {"no plain line at all", "\x01S 0\n\x01" "D\n", ""},
      {"empty output", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows(2);
    rows.parse(c.output);
    EXPECT_EQ(rows.last_line(), c.last);
  }
}

TEST(TestOutput, ReceiveStoresTheRun) {
  Rows rows(1);
  // Set directly instead of through parse, so the filled row and the last line below can only come
  // from receive_test_output.
  rows.output = "\x01" "E 0 3\nboom\n";
  examples::receive_test_output(&rows.r, rows.bytes(), 0x8b, 1);
  // The table keeps a view of the caller's bytes and no copy, so they must outlive it.
  EXPECT_EQ(rows.r.output.ptr, reinterpret_cast<const uint8_t*>(rows.output.data()));
  EXPECT_EQ(rows.r.output.len, rows.output.size());
  EXPECT_EQ(rows.r.exit_code, 0x8bu);
  EXPECT_EQ(rows.r.timed_out, 1);
  // Lines are read even though the run ended by a signal status and is marked as timed out.
  EXPECT_EQ(rows.mask[0], 3u);
  EXPECT_EQ(rows.last_line(), "boom");
}

TEST(TestOutput, RunCompleted) {
  struct Case {
    std::string output;
    uint32_t exit_code;
    uint8_t timed_out;
    bool completed;
  };
  // Completion needs the D marker closed by a line feed, with an optional CR before it, exit
  // status 0 and no timeout. The marker may follow other text on its line, as when the program
  // printed something without a final line feed.
  const Case cases[] = {
      {"\x01S 0\n\x01" "D\n", 0, 0, true},
      {"\x01" "D\r\n", 0, 0, true},
      {"user text\x01" "D\n", 0, 0, true},
      {"\x01S 0\n", 0, 0, false},
      {"\x01" "D", 0, 0, false},
      {"\x01" "DX\n", 0, 0, false},
      {"\x01" "D\n", 3, 0, false},
      {"\x01" "D\n", 0, 1, false},
      {"", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    mem::Bytes b{reinterpret_cast<const uint8_t*>(c.output.data()), c.output.size()};
    EXPECT_EQ(examples::test_run_completed(b, c.exit_code, c.timed_out), c.completed);
  }
}

}  // namespace
}  // namespace examples_protocol_test

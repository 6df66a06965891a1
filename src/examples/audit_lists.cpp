/*
 * Turns a finished case audit into two text files whose names are the test image path plus a
 * suffix. Each writer builds the name in a buffer of its own, hands the whole content to one write
 * call and releases its buffers on a single exit path. Failures go through one shared printer,
 * whose return value becomes the step's status.
 */
#include "examples/audit_lists.h"

#include "runtime/fmt.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace examples {

using mem::Bytes;
using mem::lit;

namespace {

// Room of a path buffer beyond <out>: the longest suffix is ".alone".
constexpr uint64_t kSuffixRoom = 8;
// Room of one clean case number and its line feed.
constexpr uint64_t kCaseLineRoom = fmt::DEC_DIGITS + 1;

}  // namespace

int test_image_failure(Bytes message) {
  io::eprint(lit("zarn: test image: "));
  io::eprint(message);
  io::eprint(lit("\n"));
  return 2;
}

bool join_image_path(mem::Buffer* name, Bytes out, Bytes suffix) {
  // Restarting at length 0 drops any earlier name; the buffer must already be initialised.
  name->length = 0;
  return mem::buffer_append(name, out.ptr, out.len) && mem::buffer_append(name, suffix.ptr, suffix.len);
}

int write_alone_list(const CaseAudit* audit, Bytes out) {
  mem::Buffer name{};
  int status = 0;
  if (!mem::buffer_init(&name, 1, out.len + kSuffixRoom) || !join_image_path(&name, out, lit(".alone"))) {
    status = test_image_failure(lit("out of memory"));
  } else if (!os::write_file(mem::buffer_bytes(&name), mem::buffer_bytes(&audit->alone_text))) {
    // Written through a temporary file and a rename, as every output.
    status = test_image_failure(lit("cannot write the list of cases that run alone"));
  }
  mem::buffer_release(&name);
  return status;
}

int write_case_list(const CaseAudit* audit, Bytes out, bool empty) {
  // Both start zeroed because the releases at the end run even when an init failed or was never
  // reached.
  mem::Buffer name{};
  mem::Buffer list{};
  mem::U32s clean = mem::buffer_u32s(&audit->clean_cases);
  // Three clean cases reserve 3 * (DEC_DIGITS + 1) + 16 bytes; the 16 keeps the request above zero
  // when there are none.
  bool ok = mem::buffer_init(&name, 1, out.len + kSuffixRoom) &&
            mem::buffer_init(&list, 1, kCaseLineRoom * clean.len + 16) && join_image_path(&name, out, lit(".list"));
  for (uint64_t i = 0; i < clean.len && ok && !empty; i++) {
    uint8_t digits[fmt::DEC_DIGITS];
    Bytes number = fmt::dec(clean.ptr[i], digits);
    ok = mem::buffer_append(&list, number.ptr, number.len) && mem::buffer_push_byte(&list, '\n');
  }
  int status = 0;
  if (!ok) {
    status = empty ? 0 : test_image_failure(lit("out of memory"));
  } else if (!os::write_file(mem::buffer_bytes(&name), mem::buffer_bytes(&list)) && !empty) {
    status = test_image_failure(lit("cannot write the list of cases"));
  }
  mem::buffer_release(&name);
  mem::buffer_release(&list);
  return status;
}

}  // namespace examples

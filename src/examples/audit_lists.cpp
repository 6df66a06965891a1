#include "examples/audit_lists.h"

#include "runtime/fmt.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace examples {

using mem::Bytes;
using mem::lit;

namespace {

int fail(Bytes message) {
  io::eprint(lit("zarn: test image: "));
  io::eprint(message);
  io::eprint(lit("\n"));
  return 2;
}

// The path <out> followed by the suffix, in `name`.
bool join(mem::Buffer* name, Bytes out, Bytes suffix) {
  name->length = 0;
  return mem::buffer_append(name, out.ptr, out.len) && mem::buffer_append(name, suffix.ptr, suffix.len);
}

// Writes through a temporary file and a rename, as every output.
bool write_list(Bytes path, Bytes text) { return os::write_file(path, text); }

}  // namespace

int write_audit_lists(const CaseAudit* audit, Bytes out) {
  mem::Buffer name{};
  mem::Buffer list{};
  int status = 0;
  if (!mem::buffer_init(&name, 1, out.len + 8) || !mem::buffer_init(&list, 1, 16 * audit->clean_count + 16) ||
      !join(&name, out, lit(".alone"))) {
    status = fail(lit("out of memory"));
  } else if (!write_list(mem::buffer_bytes(&name), mem::buffer_bytes(&audit->alone_text))) {
    status = fail(lit("cannot write the list of cases that run alone"));
  } else if (audit->audited_count != 0) {
    mem::U32s clean = mem::buffer_u32s(&audit->clean_cases);
    bool ok = join(&name, out, lit(".list"));
    for (uint64_t i = 0; i < clean.len && ok; i++) {
      uint8_t digits[fmt::DEC_DIGITS];
      Bytes number = fmt::dec(clean.ptr[i], digits);
      ok = mem::buffer_append(&list, number.ptr, number.len) && mem::buffer_push_byte(&list, '\n');
    }
    if (!ok) {
      status = fail(lit("out of memory"));
    } else if (!write_list(mem::buffer_bytes(&name), mem::buffer_bytes(&list))) {
      status = fail(lit("cannot write the list of cases"));
    }
  }
  mem::buffer_release(&name);
  mem::buffer_release(&list);
  return status;
}

}  // namespace examples

// The files of build-many's case audit beside the test image path <out>:
// "<out>.alone", one line "<case>\t<reason>\n" per case that must run alone,
// and "<out>.list", the clean case numbers in audit order, one per line.
// Every message is "zarn: test image: <message>" and ends the step with 2.
#pragma once

#include "examples/case_audit.h"
#include "runtime/mem.h"

namespace examples {

// Prints "zarn: test image: <message>" and returns 2.
int test_image_failure(mem::Bytes message);

// Sets `name` (a byte Buffer) to <out> followed by the suffix. False when
// memory ran out.
bool join_image_path(mem::Buffer* name, mem::Bytes out, mem::Bytes suffix);

// Writes "<out>.alone". 0, or 2 after its message.
int write_alone_list(const CaseAudit* audit, mem::Bytes out);

// Writes "<out>.list" with the clean case numbers: 0, or 2 after its
// message. With `empty` it writes an empty list and ignores any failure.
int write_case_list(const CaseAudit* audit, mem::Bytes out, bool empty);

}  // namespace examples

// The files of build-many's case audit beside the test image path <out>:
// "<out>.alone", one line "<case>\t<reason>\n" per case that must run alone,
// and "<out>.list", the clean case numbers in audit order, one per line.
#pragma once

#include "examples/case_audit.h"
#include "runtime/mem.h"

namespace examples {

// Writes "<out>.alone" and, when any case was audited, "<out>.list". 0, or 2
// after "zarn: test image: <message>".
int write_audit_lists(const CaseAudit* audit, mem::Bytes out);

}  // namespace examples

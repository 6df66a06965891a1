// The shared test image of build-many: after the last job, the audit's
// lists and the image that runs the clean cases, built from the embedded
// test runtime for Windows x86-64.
#pragma once

#include "config/build_options.h"
#include "examples/case_audit.h"
#include "runtime/mem.h"

namespace driver {

// Writes "<out>.alone"; when any case was audited also "<out>.zr" (a copy
// of the runtime for the reader, never loaded back), the image <out>
// (marked read-only) and "<out>.list". 0; 1 when the runtime has
// diagnostics (printed); 2 after "zarn: test image: <message>" or
// "zarn: out of memory".
int write_test_image(const examples::CaseAudit* audit, mem::Bytes out, const config::BuildOptions* options);

}  // namespace driver

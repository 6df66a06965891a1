// The case audit of build-many: right after a marked case was built for
// Windows x86-64, while its CompileState and Image still exist, it decides
// whether the case may run inside the shared test image (clean) or must run
// alone, and why. A clean case reaches the system only through a fixed list
// of kernel32 functions, opens no files, does nothing in its own code that
// the compiler cannot keep in bounds (pointers, unchecked indexing, casts,
// field writes, releasing memory, reading the command line, asm), has no
// recursion and a bounded stack.
#pragma once

#include <cstdint>

#include "ir/image.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace examples {

// Why a case must run alone; 0: it is clean.
enum class AuditReason : uint32_t {
  Clean = 0,
#define AUDIT_REASON(e, code, text) e = code,
#include "examples/audit_reasons.def"
};

// Case numbers are the 0-based positions of the lines in the manifest.
using CaseNumber = uint32_t;

struct CaseAudit {
  // The clean case numbers in audit order (u32).
  mem::Buffer clean_cases;
  // One line "<case>\t<reason text>\n" per case that must run alone.
  mem::Buffer alone_text;
  uint64_t clean_count;
  // Cases audited, clean or not.
  uint64_t audited_count;
};

// Empty lists (256 cases, 4096 bytes to start with) and zero counts; false
// when memory is exhausted.
bool audit_init(CaseAudit* audit);

// Releases both lists.
void audit_free(CaseAudit* audit);

// Audits one case built with status 0: appends it to the clean list or its
// line to the alone text (an append that fails is dropped). Exhausted memory
// inside a check makes the case run alone, never stops the command.
void audit_case(CaseAudit* audit, const sema::CompileState* st, const ir::Image* image, CaseNumber number);

// The text of a reason; "none" for 0 and for codes without one.
mem::Bytes audit_reason_text(uint32_t code);

// The reason of a case, as audit_case finds it.
AuditReason audit_reason(const sema::CompileState* st, const ir::Image* image);

// True when the name is one of the space-separated names of the list (each
// name preceded and followed by a blank); never for the empty name.
bool name_in_list(mem::Bytes list, mem::Bytes name);

// The kernel32 functions a clean case may import, and those of them that
// open files.
mem::Bytes kernel32_allowlist();
mem::Bytes kernel32_file_openers();

}  // namespace examples

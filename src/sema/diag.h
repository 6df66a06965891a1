// The sema side of diagnostics: the message builder and the parse-tree
// helpers live in the front end (front/diag.h); the names below let sema's
// code call them unqualified, and the two helpers that read the
// declaration tables live here. The type text appender `diag_type` lives
// with the type table (sema/types.h).
#pragma once

#include <cstdint>

#include "front/diag.h"
#include "runtime/mem.h"
#include "sema/decls.h"

namespace sema {

struct CompileState;
struct FnTable;

using front::alloc_bytes;
using front::alloc_u32s;
using front::alloc_u64s;
using front::arm64_target_name;
using front::decl_name_token;
using front::diag_begin;
using front::diag_byte;
using front::diag_close;
using front::diag_error;
using front::diag_int128;
using front::diag_number;
using front::diag_row_count;
using front::diag_text;
using front::diag_text_length;
using front::diag_token;
using front::diag_truncate;
using front::diag_unsupported;
using front::module_token_text;
using front::module_tree;
using front::node_token;
using front::report_f16_unsupported;
using front::target_message_name;
using front::target_type_name;

// The parameters a function declares: param_count without the hidden
// parameter of @max.
uint32_t declared_param_count(const FnTable* fns, FnIndex fn);

// The declared name of a function row.
mem::Bytes fn_name(const CompileState* st, FnIndex fn);

}  // namespace sema

// Contract-line checks. A function may carry, between its signature and its
// body, `assume` conditions and examples (`test (args) == value;` or
// `test (args) fails;`). Before any body is checked, collection verifies for
// every function whose signature was accepted: at most 64 `assume` lines,
// conditions that call nothing with effects, examples that the function can
// run at all with the right number of plain arguments, and constant
// arithmetic inside the lines that is sound for the types it meets.
//
// A function gets at most one diagnostic from these checks: the lines are
// checked in source order and the first failing line ends the function's
// check. Every message is an error placed at the line's keyword (`assume` or
// `test`) unless said otherwise.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "sema/decls.h"

namespace sema {
struct CompileState;
}

namespace sema {

// Why a function cannot have examples (example_eligibility).
enum ExampleBlock : uint8_t {
  kExampleOk = 0,
  kExampleAccessMode = 1,  // a parameter is `wr` or `out`
  kExampleVariadic = 2,    // a variadic parameter
  kExampleNoResult = 3,    // the result type is `nul`
  kExampleBadResult = 4,   // the result is not an integer, a float, `bool` or an enum
};

// check_contract_lines for every ready function whose declaration carries
// contract lines, in row order.
void check_all_contract_lines(sema::CompileState* st);

// The lines of one function in source order, up to the first diagnostic.
void check_contract_lines(sema::CompileState* st, FnIndex fn);

// An `assume` condition may call only predeclared functions and
// conversions; any other call is reported at its callee and gives false.
bool check_condition_calls(sema::CompileState* st, front::FileIndex module, front::NodeIndex node);

// kExampleOk, or the first ExampleBlock reason that applies.
uint8_t example_eligibility(const sema::CompileState* st, FnIndex fn);

// The rules of one EXAMPLE or EXFAIL line; assume_count is the number of
// `assume` lines of the whole function. False after its diagnostic.
bool check_example_line(sema::CompileState* st, FnIndex fn, front::NodeIndex node, uint32_t assume_count);

// The constant-operation checks of one expression whose context expects the
// folding kind `kind` (255 none). False after a diagnostic.
bool check_contract_consts(sema::CompileState* st, FnIndex fn, front::FileIndex module, front::NodeIndex node,
                           uint8_t kind);

// check_contract_consts over an example's arguments (with the parameters'
// kinds) and its expected value (with the result's kind).
bool check_example_consts(sema::CompileState* st, FnIndex fn, front::FileIndex module, front::NodeIndex node);

// The type id of a contract expression as far as these checks need it
// (parameters by name, pointees, elements, `len`, record fields, constant
// kinds), or -1.
int32_t contract_expr_type(sema::CompileState* st, FnIndex fn, front::FileIndex module, front::NodeIndex node);

// The type id of a folding kind: 0..9 the integer types, 16..18 the float
// types; -1 for any other kind.
int32_t type_of_fold_kind(uint8_t kind);

// Accessors shared with the contract instrumentation: the item count of a
// list of a file's parse tree (0 for list 0), the contract list of a D_FN
// node (0 without contract lines) and its name token.
uint32_t list_count(const sema::CompileState* st, front::FileIndex file, uint32_t list);
uint32_t fn_contract_list(const sema::CompileState* st, front::FileIndex file, front::NodeIndex node);
front::TokenIndex fn_name_token(const sema::CompileState* st, front::FileIndex file, front::NodeIndex node);

}  // namespace sema

/*
 * Checks function signatures and fills the function and parameter tables from the parse tree.
 * check_function_signature collects what it accepts in a Signature record, step by step:
 * attributes, parameters, result type, then the `ext` rules. A refused step stores a diagnostic or
 * sets the out-of-memory flag, and the function's `ready` mark is then not set. check_exports
 * works across functions: it reads the `exported` marks left by the signature checks, so it has to
 * run after them. check_array_sizes goes through the array types queued in the deferred lists and
 * reports those over the size limits.
 */
#include "sema/signatures.h"

#include "consts/eval.h"
#include "sema/collect.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/fields.h"
#include "sema/name_set.h"
#include "sema/resolve.h"
#include "sema/scalar.h"
#include "sema/sysv_fit.h"
#include "sema/types.h"

namespace sema {

namespace {

using sema::CompileState;
using front::NodeKind;
using front::ParseTree;

// The flags `@fp(...)` accepts, in the order its message lists them.
constexpr const char* kFpFlagNames[] = {"strict", "fma", "reassoc", "recip", "nonan", "fast"};

// What the check of one function has accepted so far.
struct Signature {
  FnIndex fn;
  front::FileIndex module;
  front::NodeIndex node;
  const ParseTree* tree;
  // The declaration's own token, where most messages go.
  front::TokenIndex token;
  // `is_ext` and `has_body` together split the `ext` functions: with a body the function is
  // exported, without one it is imported.
  bool is_ext;
  bool has_body;
  bool has_lib;
  // The library name is kept as a range of st->lib_names, not as a pointer, so it stays valid when
  // that buffer grows and moves.
  uint32_t lib_offset;
  uint32_t lib_length;
  bool sysv;
  bool has_max;
  uint32_t max_at;  // the `@` of `@max`
  // Set by parse_fn_max, 1 to 0xffffffff; meaningful only when has_max is set.
  uint32_t max_bound;
  // Parameter i of the function is row first_param + i of the parameter table, so the rows of one
  // function must stay adjacent.
  uint32_t first_param;
  // Counts declared parameters. The extra row that `@max` adds is not included here, only in the
  // function table.
  uint32_t param_count;
  TypeId result;
};

bool text_is(mem::Bytes a, const char* b) { return mem::eq(a, mem::cstr(b)); }

// One text for two refusals of parse_fn_max: a wrong number of arguments, and a constant that is
// not an integer.
mem::Bytes max_not_one_integer() { return mem::lit("`@max` takes one integer, the deepest the recursion may go"); }

void report(CompileState* st, const Signature* s, mem::Bytes text) { diag_error(st, s->module, s->token, text); }

// "`<name>` ..." style message: prefix, a token text, suffix.
void report_named(CompileState* st, front::FileIndex file, uint32_t at, mem::Bytes prefix, front::TokenIndex name_token,
                  mem::Bytes suffix) {
  // The pieces carry their own backquotes: "parameter `", the token x and "` is declared twice"
  // give "parameter `x` is declared twice". The name is read from `file`, and the message is
  // placed at `at`, which may be another token.
  diag_begin(st);
  diag_text(st, prefix);
  diag_token(st, file, name_token);
  diag_text(st, suffix);
  diag_close(st, file, at);
}

// The single string-literal argument of an attribute, or 0.
uint32_t single_string_argument(const ParseTree* t, uint32_t args) {
  // Node 0 stands for "none", so callers can test the result as a truth value. Zero arguments, two
  // or more, and an argument of another kind all end up there.
  if (front::list_count(t, args) != 1) return 0;
  uint32_t arg = front::arg_node(front::list_item(t, args, 0));
  return front::node_kind(t, arg) == NodeKind::STR ? arg : 0;
}

// `@lib("name")` on an `ext` function.
bool accept_lib(CompileState* st, Signature* s, uint32_t attr) {
  uint32_t arg = single_string_argument(s->tree, front::node_c(s->tree, attr));
  mem::Bytes literal = arg ? module_token_text(st, s->module, front::node_a(s->tree, arg)) : mem::Bytes{};
  // The token text still has its quotes, so `""` has length 2. A missing or unsuitable argument
  // left the literal empty, and this one test refuses both.
  if (literal.len <= 2) {
    report(st, s, mem::lit("`@lib` takes a library name in quotes"));
    return false;
  }
  // The start is taken before the append, so the range covers exactly the bytes this call added,
  // even if the append ran out of memory part way.
  uint64_t start = st->lib_names.length;
  if (!append_library_name(st, literal)) st->out_of_memory = 1;
  s->has_lib = true;
  s->lib_offset = static_cast<uint32_t>(start);
  s->lib_length = static_cast<uint32_t>(st->lib_names.length - start);
  mem::Bytes name = {mem::at<uint8_t>(st->lib_names, start), s->lib_length};
  // append_library_name has already lowercased the name and added the suffix, so `@lib("static")`
  // is recognised here as "static.dll". Any other name is accepted without looking at the build
  // options.
  if (!mem::eq(name, mem::lit("static.dll"))) return true;
  front::TokenIndex name_token = front::node_a(s->tree, attr);
  if (!st->options.lib) {
    diag_error(st, s->module, name_token,
               mem::lit("`@lib(\"static\")` names a static library, which only a `--lib` build can "
                        "import; link the object instead"));
    return false;
  }
  if (st->options.dll) {
    diag_error(st, s->module, name_token,
               mem::lit("`@lib(\"static\")` names a static library, which a `--dll` build cannot "
                        "import; name the DLL that exports the function"));
    return false;
  }
  return true;
}

// `@abi("sysv")` on an exported `ext` function.
bool accept_abi(CompileState* st, Signature* s, uint32_t attr, uint32_t at) {
  if (!(s->is_ext && s->has_body)) {
    diag_error(st, s->module, at, mem::lit("`@abi` goes on an exported `ext` function"));
    return false;
  }
  if (s->sysv) {
    diag_error(st, s->module, at, mem::lit("a function takes `@abi` once"));
    return false;
  }
  uint32_t arg = single_string_argument(s->tree, front::node_c(s->tree, attr));
  // The comparison includes the quotes, since the token text of a string literal contains them.
  if (!arg || !text_is(module_token_text(st, s->module, front::node_a(s->tree, arg)), "\"sysv\"")) {
    diag_error(st, s->module, at, mem::lit("`@abi` takes \"sysv\", the System V calling convention"));
    return false;
  }
  s->sysv = true;
  return true;
}

// `@max(n)` on a function that is neither `ext` nor the program's main.
bool accept_max(CompileState* st, Signature* s, uint32_t attr, uint32_t at) {
  if (s->has_max) {
    diag_error(st, s->module, at, mem::lit("a function takes `@max` once"));
    return false;
  }
  if (s->is_ext || is_root_main(st, s->module, s->node)) {
    diag_error(st, s->module, at,
               mem::lit("`@max` cannot go on an exported function or on `main`, whose signature is "
                        "fixed; move the recursion into a helper and put `@max` on the helper"));
    return false;
  }
  // On failure parse_fn_max has already stored its message, and has_max stays unset.
  if (!parse_fn_max(st, s->module, at, front::node_c(s->tree, attr), &s->max_bound)) return false;
  s->has_max = true;
  // This token later becomes the name of the extra parameter row.
  s->max_at = at;
  return true;
}

// Step 1: the attributes, in source order.
bool check_attributes(CompileState* st, Signature* s) {
  uint32_t attrs = front::node_extra(s->tree, s->node, 0);
  uint32_t n = front::list_count(s->tree, attrs);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t attr = front::list_item(s->tree, attrs, i);
    front::TokenIndex name_token = front::node_a(s->tree, attr);
    // The `@` is the token directly before the attribute's name.
    uint32_t at = name_token - 1;
    mem::Bytes name = module_token_text(st, s->module, name_token);
    bool ok;
    // `lib` on a function that is not `ext`, and `fp` on one that is, fail their conditions here
    // and reach the last branch, so they get the same message as an unknown attribute.
    if (text_is(name, "lib") && s->is_ext) {
      ok = accept_lib(st, s, attr);
    } else if (text_is(name, "abi")) {
      ok = accept_abi(st, s, attr, at);
    } else if (text_is(name, "fp") && !s->is_ext) {
      // The flags are only checked for spelling; nothing about them is kept in the Signature.
      ok = check_fp_flags(st, s->module, s->token, front::node_c(s->tree, attr));
    } else if (text_is(name, "max")) {
      ok = accept_max(st, s, attr, at);
    } else {
      report_named(st, s->module, s->token, mem::lit("not supported by the stage-0 backend yet: the `@"),
                   name_token, mem::lit("` attribute here"));
      ok = false;
    }
    // The first refused attribute ends the check, so later attributes of the same function are not
    // looked at.
    if (!ok) return false;
  }
  return true;
}

// The parameters in order, each appended as it passes; `seen` holds the
// names so far.
bool check_param_list(CompileState* st, Signature* s, uint32_t params, uint32_t n, NameSet* seen) {
  const ParseTree* t = s->tree;
  ParamTable* rows = &st->decls.params;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t param = front::list_item(t, params, i);
    front::TokenIndex name_token = front::node_a(t, param);
    uint32_t flags = front::node_extra(t, param, 0);
    uint32_t attrs = front::node_extra(t, param, 1);
    // The low two bits of the flags are the access mode; the variadic mark is tested separately
    // below.
    uint8_t mode = static_cast<uint8_t>(flags & 3);
    mem::Bytes name = module_token_text(st, s->module, name_token);
    if (flags & front::kParamVariadic) {
      diag_unsupported(st, s->module, s->token, mem::lit("variadic parameters"));
      return false;
    }
    if (s->is_ext && mode != 0) {
      report(st, s, mem::lit("an `ext` function takes no access modes; pass a pointer"));
      return false;
    }
    if (front::list_count(t, attrs) != 0) {
      uint32_t first_attr = front::list_item(t, attrs, 0);
      report_named(st, s->module, s->token, mem::lit("not supported by the stage-0 backend yet: the `@"),
                   front::node_a(t, first_attr), mem::lit("` attribute on a parameter"));
      return false;
    }
    uint8_t predeclared = predeclared_kind(name);
    if (predeclared != 0) {
      report_named(st, s->module, s->token, mem::lit("`"), name_token, predeclared_message(predeclared));
      return false;
    }
    // name_set_add answers kNoToken for a new name, and anything else means the name was there
    // before. The set compares the parameters of this function alone.
    if (name_set_add(seen, name_token) != front::kNoToken) {
      report_named(st, s->module, s->token, mem::lit("parameter `"), name_token,
                   mem::lit("` is declared twice"));
      return false;
    }
    TypeId type = resolve_type(st, s->module, s->token, front::node_b(t, param), false);
    if (type == kNoType) return false;
    if (type == kTypeNul) {
      report_named(st, s->module, s->token, mem::lit("parameter `"), name_token,
                   mem::lit("` cannot have type `nul`"));
      return false;
    }
    // The row is filled before the count is raised. If a later parameter or step is refused, the
    // rows appended so far are not taken back here, but the function's own row never gets to point
    // at them.
    uint64_t r = rows->count;
    rows->name[r] = name_token;
    rows->type[r] = type;
    rows->mode[r] = mode;
    rows->count = r + 1;
    s->param_count++;
  }
  return true;
}

// Step 2: the parameters, their names hashed: a function may have very many.
bool check_params(CompileState* st, Signature* s) {
  uint32_t params = front::node_extra(s->tree, s->node, 3);
  uint32_t n = front::list_count(s->tree, params);
  NameSet seen;
  // The set is sized for all n parameters up front. The loop lives in check_param_list so that its
  // many early returns still pass through the single release below.
  if (!name_set_init(&seen, front::file_at(st, s->module), n)) {
    st->out_of_memory = 1;
    return false;
  }
  bool ok = check_param_list(st, s, params, n, &seen);
  name_set_release(&seen);
  return ok;
}

// Step 3: the result type, of a kind the back ends can return.
bool check_result(CompileState* st, Signature* s) {
  s->result = resolve_declared_type(st, s->module, s->token, front::node_b(s->tree, s->node));
  if (s->result == kNoType) return false;
  const char* refused = nullptr;
  // Every kind is listed and there is no default, so a compiler that warns about unhandled
  // enumerators points here when a kind is added. Kinds that just break leave `refused` null and
  // may be returned.
  switch (type_kind(st, s->result)) {
    case TypeKind::Array: refused = "returning an array"; break;
    case TypeKind::Rec: refused = "returning a record; use an `out` parameter instead"; break;
    case TypeKind::Soa: refused = "returning a `soa` array; use an `out` parameter instead"; break;
    case TypeKind::Vec:
    case TypeKind::Mask: refused = "returning a vector or a mask; use an `out` parameter instead"; break;
    case TypeKind::Nul: case TypeKind::Bool: case TypeKind::Int: case TypeKind::Ptr:
    case TypeKind::Slice: case TypeKind::Enum: case TypeKind::Float: case TypeKind::Fn:
    case TypeKind::Param: case TypeKind::ParamWr: case TypeKind::ParamOut:
      break;
  }
  if (refused == nullptr) return true;
  diag_unsupported(st, s->module, s->token, mem::cstr(refused));
  return false;
}

// The message that refuses a type at the C ABI, or null when it may cross.
const char* c_abi_refusal(const CompileState* st, TypeId type, bool exported, bool is_result) {
  // Kinds with a message of their own are refused for imports and exports alike. Those that break
  // out of the switch, such as Bool and Enum, are refused for an exported function and allowed for
  // an imported one. `nul` passes as a result, where it means no value, but not as a parameter of
  // an exported function.
  switch (type_kind(st, type)) {
    case TypeKind::Fn: return "a function value cannot cross the C ABI yet";
    case TypeKind::Slice: return "a slice cannot cross the C ABI; pass a pointer and a length";
    case TypeKind::Array: return "an array cannot cross the C ABI; pass a pointer";
    case TypeKind::Soa: return "a `soa` array cannot cross the C ABI; pass a pointer";
    case TypeKind::Rec: return "a record cannot cross the C ABI; pass a pointer";
    case TypeKind::Vec:
    case TypeKind::Mask: return "a vector or a mask cannot cross the C ABI; pass a pointer";
    case TypeKind::Float:
      if (type == kTypeF16) return "`f16` cannot cross the C ABI yet; pass its bits as a `u16`";
      return nullptr;
    case TypeKind::Int:
    case TypeKind::Ptr: return nullptr;
    case TypeKind::Nul:
      if (is_result) return nullptr;
      break;
    case TypeKind::Bool: case TypeKind::Enum: case TypeKind::Param: case TypeKind::ParamWr:
    case TypeKind::ParamOut:
      break;
  }
  return exported ? "an exported `ext` function takes and returns only integers, pointers, `f32` and `f64`"
                  : nullptr;
}

// Step 4: the rules of `ext` functions.
bool check_ext(CompileState* st, Signature* s) {
  bool exported = s->has_body;
  if (exported && !st->options.lib) {
    report(st, s, mem::lit("exported `ext` functions need `--lib`"));
    return false;
  }
  if (exported && s->has_lib) {
    report(st, s, mem::lit("an exported `ext` function takes no `@lib`"));
    return false;
  }
  if (!exported && !s->has_lib) {
    report_named(st, s->module, s->token, mem::lit("imported function `"),
                 front::node_extra(s->tree, s->node, 2), mem::lit("` needs `@lib(\"name\")` naming its library"));
    return false;
  }
  const ParamTable* p = &st->decls.params;
  // The loop runs one step past the parameters, and that last step checks the result. With two
  // parameters, i = 0 and 1 read their rows and i = 2 takes s->result.
  for (uint32_t i = 0; i <= s->param_count; i++) {
    bool is_result = i == s->param_count;
    TypeId type = is_result ? s->result : p->type[s->first_param + i];
    const char* refused = c_abi_refusal(st, type, exported, is_result);
    if (refused != nullptr) {
      report(st, s, mem::cstr(refused));
      return false;
    }
  }
  if (exported) {
    // check_exports works from this mark, not from `ready`, so a function refused afterwards by
    // the register limit still takes part in the name comparison.
    st->decls.fns.exported[s->fn] = 1;
  } else {
    st->decls.fns.imported[s->fn] = 1;
  }
  return true;
}

bool fn_in_std(const CompileState* st, FnIndex fn) { return front::file_at(st, st->decls.fns.module[fn])->is_std != 0; }

// Stable bottom-up merge sort of function rows by name: runs of width 1, 2,
// 4, ... merged through `scratch`, taking from the right run only when its
// name is strictly smaller.
void sort_by_name(const CompileState* st, uint32_t* list, uint32_t* scratch, uint64_t n) {
  // With n = 5 the widths are 1, 2 and 4. In the last pass lo = 0, mid = 4 and hi = 5, so a run of
  // four is merged with a run of one.
  for (uint64_t width = 1; width < n; width *= 2) {
    for (uint64_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are clamped to n. When mid reaches n the right run is empty and the left one
      // is copied unchanged.
      uint64_t mid = lo + width < n ? lo + width : n;
      uint64_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      uint64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // On equal names the left run wins, so functions of the same name stay in ascending row
        // order.
        bool right = mem::compare_bytes(fn_name(st, list[j]), fn_name(st, list[i])) < 0;
        scratch[k++] = right ? list[j++] : list[i++];
      }
      while (i < mid) scratch[k++] = list[i++];
      while (j < hi) scratch[k++] = list[j++];
    }
    // Each pass reads from `list`, so the merged result is copied back before the width doubles.
    for (uint64_t i = 0; i < n; i++) list[i] = scratch[i];
  }
}

// Marks of check_exports.
enum ExportMark : uint8_t {
  kExportClean = 0,
  kExportTwice = 1,
  kExportStdName = 2,
};

// Marks the exported members of one run of equal names.
void mark_run(const CompileState* st, const uint32_t* run, uint64_t n, uint8_t* marks) {
  const FnTable* fns = &st->decls.fns;
  for (uint64_t a = 0; a < n; a++) {
    uint32_t v = run[a];
    // Members that are not exported get no mark; they matter only as the names that others collide
    // with.
    if (!fns->exported[v]) continue;
    for (uint64_t b = 0; b < n; b++) {
      uint32_t w = run[b];
      if (w == v) continue;
      // Requiring w < v leaves the first exported function unmarked: if rows 3 and 7 both export
      // the name, only 7 is marked as a duplicate. The first collision found in row order decides
      // the mark.
      if (fns->exported[w] && w < v) {
        marks[v] = kExportTwice;
        break;
      }
      if (fn_in_std(st, w)) {
        marks[v] = kExportStdName;
        break;
      }
    }
  }
}

// Whether a diagnostic is already stored at (file, token) as diag_close
// would store it.
bool diagnostic_at(const CompileState* st, front::FileIndex file, front::TokenIndex token) {
  const front::SourceFile* f = front::file_at(st, file);
  // Stored positions have gone through the position map, so the token is mapped the same way
  // before comparing. A token beyond the map's end is used as it is.
  if (token < f->position_map.len) token = f->position_map.ptr[token];
  mem::U32s files = mem::buffer_u32s(&st->diagnostics.file_indexes);
  mem::U32s positions = mem::buffer_u32s(&st->diagnostics.token_positions);
  for (uint64_t i = 0; i < files.len; i++) {
    if (files.ptr[i] == file && positions.ptr[i] == token) return true;
  }
  return false;
}

}  // namespace

// The match is exact and case-sensitive.
bool is_fp_flag(mem::Bytes name) {
  for (const char* flag : kFpFlagNames) {
    if (text_is(name, flag)) return true;
  }
  return false;
}

// An empty list passes, and so does a flag given twice. The first argument that is not a known
// flag gets the message and ends the check.
bool check_fp_flags(CompileState* st, front::FileIndex file, front::TokenIndex token, uint32_t args) {
  const ParseTree* t = module_tree(st, file);
  uint32_t n = front::list_count(t, args);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t arg = front::arg_node(front::list_item(t, args, i));
    // A flag must be a bare identifier; `"strict"` in quotes is a string node and is refused.
    if (front::node_kind(t, arg) == NodeKind::IDENT &&
        is_fp_flag(module_token_text(st, file, front::node_a(t, arg)))) {
      continue;
    }
    diag_error(st, file, token,
               mem::lit("`@fp` takes the flags `strict`, `fma`, `reassoc`, `recip`, `nonan` and `fast`"));
    return false;
  }
  return true;
}

// `*bound` is 0 after every failure and at least 1 after success, so 0 never stands for an
// accepted bound.
bool parse_fn_max(CompileState* st, front::FileIndex file, front::TokenIndex token, uint32_t args, uint32_t* bound) {
  *bound = 0;
  const ParseTree* t = module_tree(st, file);
  if (front::list_count(t, args) != 1) {
    diag_error(st, file, token, max_not_one_integer());
    return false;
  }
  uint32_t arg = front::arg_node(front::list_item(t, args, 0));
  front::TokenIndex arg_token = front::node_a(t, arg);
  // These two marks record how many diagnostics and how much message text existed before the
  // evaluation. If it fails, whatever it reported is cut off again and replaced by one message
  // that speaks of `@max`.
  uint64_t rows = diag_row_count(st);
  uint64_t text_length = diag_text_length(st);
  consts::ConstValue v;
  if (!consts::eval_const_expr(st, file, arg, consts::kNoEnum, &v)) {
    diag_truncate(st, rows, text_length);
    diag_error(st, file, arg_token, mem::lit("the `@max` of a function must be a constant"));
    return false;
  }
  if (v.kind != consts::kConstUntypedInt && v.kind != consts::kConstTypedInt) {
    diag_error(st, file, token, max_not_one_integer());
    return false;
  }
  // The payload is 128 bits wide with the sign in `hi`, so -1 is caught by hi < 0. Large values
  // are not refused but held at 0xffffffff: 5000000000 gives 4294967295.
  consts::Int128 value = consts::const_value_payload(v);
  if (value.hi < 0 || (value.hi == 0 && value.lo == 0)) {
    diag_error(st, file, arg_token, mem::lit("the `@max` of a function must be at least 1"));
    return false;
  }
  *bound = (value.hi != 0 || value.lo >= 0xffffffffull) ? 0xffffffffu : static_cast<uint32_t>(value.lo);
  return true;
}

// Drops the quotes, lowercases ASCII letters and adds ".dll": `"Foo"` becomes foo.dll. In a
// `--dll` build a name ending in ".exe" is kept without the suffix, so `"host.exe"` stays
// host.exe. False means that some byte could not be stored; what did fit remains in the buffer.
bool append_library_name(CompileState* st, mem::Bytes literal) {
  mem::Buffer* names = &st->lib_names;
  uint64_t start = names->length;
  bool ok = true;
  // Written as i + 1 < len because len - 1 would wrap around for an empty literal.
  for (uint64_t i = 1; i + 1 < literal.len; i++) {
    uint8_t c = literal.ptr[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + ('a' - 'A'));
    ok = mem::buffer_push_byte(names, c) && ok;
  }
  // The view is formed after the loop, since a push may move the buffer.
  mem::Bytes appended = {mem::at<uint8_t>(*names, start), names->length - start};
  if (st->options.dll && ends_with_exe(appended)) return ok;
  mem::Bytes dll = mem::lit(".dll");
  return mem::buffer_append(names, dll.ptr, dll.len) && ok;
}

// At least one character must precede the suffix, hence 5. The comparison is case-sensitive and
// relies on the caller having lowercased the name.
bool ends_with_exe(mem::Bytes name) {
  return name.len >= 5 && mem::eq(mem::Bytes{name.ptr + name.len - 4, 4}, mem::lit(".exe"));
}

// File index 0 is taken as the program's root module; a `main` in any other file is an ordinary
// function.
bool is_root_main(const CompileState* st, front::FileIndex file, front::NodeIndex node) {
  return file == 0 && text_is(module_token_text(st, file, decl_name_token(st, file, node)), "main");
}

// Results go to the function table only after the steps have passed, and `ready` is written last,
// so a set mark means the whole row is filled in.
void check_function_signature(CompileState* st, FnIndex fn) {
  Signature s = {};
  FnTable* fns = &st->decls.fns;
  s.fn = fn;
  s.module = fns->module[fn];
  s.node = fns->node[fn];
  s.tree = module_tree(st, s.module);
  s.token = front::node_a(s.tree, s.node);
  uint32_t flags = front::node_extra(s.tree, s.node, 1);
  s.is_ext = (flags & front::kDeclExt) != 0;
  s.has_body = front::node_extra(s.tree, s.node, 4) != 0;
  // Has to be read before check_params appends the first row.
  s.first_param = static_cast<uint32_t>(st->decls.params.count);
  // The short-circuit keeps the order. check_ext comes last because it needs has_lib from the
  // attributes, the parameter rows and the result.
  if (!check_attributes(st, &s) || !check_params(st, &s) || !check_result(st, &s)) return;
  if (s.is_ext && !check_ext(st, &s)) return;
  // Without `@lib` the function gets an empty range at the current end of the names.
  if (!s.has_lib) {
    s.lib_offset = static_cast<uint32_t>(st->lib_names.length);
    s.lib_length = 0;
  }
  fns->lib_offset[fn] = s.lib_offset;
  fns->lib_length[fn] = s.lib_length;
  fns->result[fn] = s.result;
  fns->first_param[fn] = s.first_param;
  fns->param_count[fn] = s.param_count;
  // fits_sysv_registers is given just the tables and the function's index, so this test must
  // follow the writes above.
  if (s.sysv) {
    fns->sysv[fn] = 1;
    if (!sema::fits_sysv_registers(&st->decls, fn)) {
      report(st, &s,
             mem::lit("an `@abi(\"sysv\")` function passes its arguments in registers: it takes at most "
                      "6 integer and 8 floating-point parameters"));
      return;
    }
  }
  // `@max` adds one more `u32` row named by its `@` token. For two declared parameters at rows 5
  // and 6 it lands in row 7, and the stored param_count is 3. Nothing may append a row between
  // check_params and this point, or the rows would no longer be adjacent. `sysv` is never set here
  // as well, since accept_max refuses `ext` functions and accept_abi demands them.
  if (s.has_max) {
    ParamTable* p = &st->decls.params;
    uint64_t r = p->count;
    p->name[r] = s.max_at;
    p->type[r] = kTypeU32;
    p->mode[r] = 0;
    p->count = r + 1;
    fns->param_count[fn] = s.param_count + 1;
    fns->has_max[fn] = 1;
    fns->max[fn] = s.max_bound;
    fns->max_count++;
  }
  fns->ready[fn] = 1;
}

// An exported name may not be `main`, nor repeat another exported name or the name of a standard
// library function. The candidates are sorted by name so that equal names form runs, and only
// members of the same run are compared.
void check_exports(CompileState* st) {
  const FnTable* fns = &st->decls.fns;
  uint64_t listed = 0, exported = 0;
  for (uint32_t f = 0; f < fns->count; f++) {
    if (fns->exported[f]) exported++;
    if (fns->exported[f] || fn_in_std(st, f)) listed++;
  }
  if (exported == 0) return;
  mem::Arena work = {};
  // Room for two u32 lists, one mark byte per function and 256 spare bytes: 100 listed out of 300
  // functions ask for 800 + 300 + 256 = 1356.
  if (!mem::arena_init(&work, 8 * listed + fns->count + 256)) {
    st->out_of_memory = 1;
    return;
  }
  uint32_t* list = alloc_u32s(&work, listed);
  uint32_t* scratch = alloc_u32s(&work, listed);
  // mark_run writes only the collisions, so all other entries must already read as kExportClean,
  // which is 0.
  uint8_t* marks = alloc_bytes(&work, fns->count);
  uint64_t n = 0;
  // The condition must match the counting loop above, or the list would get more entries than it
  // has room for.
  for (uint32_t f = 0; f < fns->count; f++) {
    if (fns->exported[f] || fn_in_std(st, f)) list[n++] = f;
  }
  sort_by_name(st, list, scratch, n);
  for (uint64_t lo = 0; lo < n;) {
    uint64_t hi = lo + 1;
    while (hi < n && mem::eq(fn_name(st, list[hi]), fn_name(st, list[lo]))) hi++;
    // A run of one name has nothing to collide with.
    if (hi - lo >= 2) mark_run(st, list + lo, hi - lo, marks);
    lo = hi;
  }
  // Messages come out in function row order, not in the sorted order.
  for (uint32_t f = 0; f < fns->count; f++) {
    if (!fns->exported[f]) continue;
    front::FileIndex module = fns->module[f];
    uint32_t at = front::node_a(module_tree(st, module), fns->node[f]);
    front::TokenIndex name_token = decl_name_token(st, module, fns->node[f]);
    mem::Bytes tail;
    // Tested first, so an exported `main` gets this message even when it also carries a mark.
    if (text_is(module_token_text(st, module, name_token), "main")) {
      tail = mem::lit("` is the entry point of a program");
    } else if (marks[f] == kExportTwice) {
      tail = mem::lit("` is exported twice");
    } else if (marks[f] == kExportStdName) {
      tail = mem::lit("` is the name of a standard library function");
    } else {
      continue;
    }
    report_named(st, module, at, mem::lit("the exported name `"), name_token, tail);
  }
  mem::release(&work);
}

// The three deferred lists are parallel: entry i of each describes the same array type and the
// place that named it.
void check_array_sizes(CompileState* st) {
  mem::Items<front::FileIndex> files = mem::items<front::FileIndex>(st->deferred_files);
  mem::Items<front::TokenIndex> tokens = mem::items<front::TokenIndex>(st->deferred_tokens);
  mem::Items<TypeId> types = mem::items<TypeId>(st->deferred_types);
  for (uint64_t i = 0; i < types.len; i++) {
    front::FileIndex file = files[i];
    front::TokenIndex token = tokens[i];
    TypeId type = types[i];
    // A place that already has a diagnostic gets no second one, which also covers a message stored
    // by an earlier turn of this loop.
    if (diagnostic_at(st, file, token)) continue;
    if (type_kind(st, type) == TypeKind::Soa) {
      TypeId row = type_a(st, type);
      uint64_t count = type_b(st, type);
      // The columns of a record whose declaration did not reach kDeclDone are not examined.
      if (type_is_record(st, row) && st->decls.recs.state[type_a(st, row)] != kDeclDone) continue;
      // The total size is checked only after the columns have passed.
      if (check_soa_columns(st, file, token, row, count, false)) check_soa_size(st, file, token, row, count);
      continue;
    }
    // An array of exactly kMaxObjectBytes is still accepted.
    if (size_of_type(st, type) <= kMaxObjectBytes) continue;
    // Spells the type as in source, from its count and element type: 2000000000 elements of `u8`
    // read as `[2000000000]u8`.
    diag_begin(st);
    diag_text(st, mem::lit("`["));
    diag_number(st, type_b(st, type));
    diag_byte(st, ']');
    diag_type(st, type_a(st, type));
    diag_text(st, mem::lit("` is larger than the stage-0 limit of 1 GiB for one array"));
    diag_close(st, file, token);
  }
}

}  // namespace sema

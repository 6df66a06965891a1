/*
 * Generates the C header that declares a compilation's exported functions. generate_c_header
 * writes the guard and preamble, then hands each exported function to declare_c_function, which
 * checks its name and types before it appends any text. Problems become diagnostics and the loop
 * carries on, while text goes through c_header_append, whose writer remembers the first allocation
 * failure and ignores later appends. The buffer reaches the caller only when memory held out and
 * every exported function could be declared.
 */
#include "image/c_header.h"

#include "config/target.h"
#include "front/diag.h"
#include "sema/diag.h"
#include "sema/scalar.h"

namespace image {

namespace {

struct CNameRow {
  const char* text;
  CNameClass cls;
};

constexpr CNameRow kCNames[] = {
#define C_NAME(text, cls) {text, CNameClass::cls},
#include "image/c_names.def"
};

// Evaluated at compile time by the assertions below, so adding or removing a word in the list also
// means changing the expected number for its class.
constexpr uint64_t count_class(CNameClass c) {
  uint64_t n = 0;
  for (const CNameRow& r : kCNames) n += r.cls == c ? 1 : 0;
  return n;
}

// The lists hold exactly the words their rows name; a lost or doubled row
// shows here.
static_assert(count_class(CNameClass::CKeyword) == 50);
static_assert(count_class(CNameClass::CxxKeyword) == 59);
static_assert(count_class(CNameClass::StdintName) == 132);
static_assert(count_class(CNameClass::PredefinedMacro) == 6);
static_assert(count_class(CNameClass::HeaderMacro) == 2);

bool is_separator(uint8_t c) { return c == '/' || c == '\\'; }

// A path without a separator is its own base name, and one that ends in a separator gives an empty
// one.
mem::Bytes base_of_path(mem::Bytes path) {
  uint64_t start = path.len;
  while (start > 0 && !is_separator(path.ptr[start - 1])) start--;
  return mem::Bytes{path.ptr + start, path.len - start};
}

// A byte of the base name as the guard writes it.
uint8_t guard_byte(uint8_t c) {
  // Only ASCII letters and digits survive; each other byte becomes its own underscore, so a
  // multi-byte character gives several. Different files can share a guard: "a-b.h" and "a_b.h"
  // both map to ZARN_A_B_H.
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  return '_';
}

// True when "ZARN_" and the mapped base name spell `text`.
bool mapped_guard_is(mem::Bytes base, mem::Bytes text) {
  mem::Bytes prefix = mem::lit("ZARN_");
  // Compares without building the guard in memory. Equal lengths are established first, so the two
  // loops can index `text` freely.
  if (text.len != prefix.len + base.len) return false;
  for (uint64_t i = 0; i < prefix.len; i++) {
    if (text.ptr[i] != prefix.ptr[i]) return false;
  }
  for (uint64_t i = 0; i < base.len; i++) {
    if (text.ptr[prefix.len + i] != guard_byte(base.ptr[i])) return false;
  }
  return true;
}

// The guard would be one of the header's own macros: it gets "_H".
bool guard_needs_suffix(mem::Bytes base) {
  // A header called "sysv_abi" would otherwise have ZARN_SYSV_ABI as its guard, the same name that
  // append_sysv_block tests and defines.
  return mapped_guard_is(base, mem::lit("ZARN_SYSV_ABI")) || mapped_guard_is(base, mem::lit("ZARN_HAS_SYSV_ABI"));
}

bool is_reserved_name(mem::Bytes name) {
  // C reserves names that begin with an underscore followed by another underscore or a capital
  // letter: `__x` and `_X` match, `_x` does not. The length test comes first because the second
  // byte is read.
  return name.len >= 2 && name.ptr[0] == '_' && (name.ptr[1] == '_' || (name.ptr[1] >= 'A' && name.ptr[1] <= 'Z'));
}

// The class of a word of the lists, or false.
bool listed_class(mem::Bytes name, CNameClass* out) {
  // The first matching row decides the class, so the order of the rows would matter for a word
  // listed twice.
  for (const CNameRow& r : kCNames) {
    if (mem::eq(name, mem::cstr(r.text))) {
      *out = r.cls;
      return true;
    }
  }
  return false;
}

// The tests 1, 2, 3, 5 and 6: every test but the reserved-name rule.
bool clashes_but_reserved(mem::Bytes name, mem::Bytes header_path) {
  CNameClass c{};
  return listed_class(name, &c) || is_c_header_guard(name, header_path);
}

// The C name of a parameter: "zarn_" when `prefixed`, the plain name, then
// `underscores` underscores.
struct ParamCName {
  // The plain name as declared, a slice of the source text. The full C name is not stored
  // anywhere; c_name_length and c_name_byte compute it from the three fields.
  mem::Bytes name;
  uint8_t prefixed;
  uint32_t underscores;
};

// The 5 is the length of "zarn_" and must change together with the literal in c_name_byte and in
// append_params.
uint64_t c_name_length(const ParamCName& n) { return (n.prefixed ? 5 : 0) + n.name.len + n.underscores; }

// Valid for i below c_name_length. Past the prefix and the plain name, what remains is the
// trailing underscores.
uint8_t c_name_byte(const ParamCName& n, uint64_t i) {
  mem::Bytes prefix = mem::lit("zarn_");
  if (n.prefixed) {
    if (i < prefix.len) return prefix.ptr[i];
    i -= prefix.len;
  }
  return i < n.name.len ? n.name.ptr[i] : '_';
}

// Compares the spelled-out names, so `a` with one added underscore equals a parameter whose plain
// name is `a_`.
bool c_names_equal(const ParamCName& a, const ParamCName& b) {
  uint64_t len = c_name_length(a);
  if (len != c_name_length(b)) return false;
  for (uint64_t i = 0; i < len; i++) {
    if (c_name_byte(a, i) != c_name_byte(b, i)) return false;
  }
  return true;
}

// The parameters of all functions lie in one flat table; a function's own start at first_param.
mem::Bytes param_name(const sema::CompileState* st, sema::FnIndex fn, uint32_t i) {
  const sema::FnTable* fns = &st->decls.fns;
  return front::module_token_text(st, fns->module[fn], st->decls.params.name[fns->first_param[fn] + i]);
}

// Chooses the C name of parameter i, given the C names of the earlier ones
// (names[0..i)): the smallest count of trailing underscores that keeps it
// apart from every other parameter's plain name and every earlier C name.
// Each step moves past at most one clashing name, so the loop ends within
// `count` steps.
ParamCName choose_param_c_name(const sema::CompileState* st, sema::FnIndex fn, uint32_t i, uint32_t count,
                               const ParamCName* names, mem::Bytes header_path) {
  mem::Bytes plain = param_name(st, fn, i);
  // A reserved name gets the prefix because added trailing underscores would leave its reserved
  // beginning in place. A listed word or the header's guard starts with one underscore instead,
  // and a name that is both gets both.
  ParamCName n{plain, static_cast<uint8_t>(is_reserved_name(plain) ? 1 : 0),
               clashes_but_reserved(plain, header_path) ? 1u : 0u};
  for (;;) {
    bool clash = false;
    // The plain names of later parameters count too, so a changed name does not take one that a
    // later parameter already has. With `int` a listed keyword, parameters `int` and `int_` become
    // `int__` and `int_`: the first starts as `int_`, meets the second's plain name and grows by
    // one.
    for (uint32_t j = 0; j < count && !clash; j++) {
      if (j == i) continue;
      ParamCName other{param_name(st, fn, j), 0, 0};
      // names[j] is read only for j < i, since later entries are not filled yet.
      clash = c_names_equal(n, other) || (j < i && c_names_equal(n, names[j]));
    }
    if (!clash) return n;
    n.underscores++;
  }
}

// Starts "cannot declare `<name>` in a C header: ".
void begin_cannot_declare(sema::CompileState* st, sema::FnIndex fn) {
  // Opens a diagnostic and leaves it open: the caller adds the reason and must end it with
  // close_at_name.
  sema::diag_begin(st);
  sema::diag_text(st, mem::lit("cannot declare `"));
  sema::diag_text(st, sema::fn_name(st, fn));
  sema::diag_text(st, mem::lit("` in a C header: "));
}

front::TokenIndex fn_name_token(const sema::CompileState* st, sema::FnIndex fn) {
  const sema::FnTable* fns = &st->decls.fns;
  return sema::decl_name_token(st, fns->module[fn], fns->node[fn]);
}

void close_at_name(sema::CompileState* st, sema::FnIndex fn) {
  // The report points at the name in the function's declaration, also when the trouble is a
  // parameter or the result.
  sema::diag_close(st, st->decls.fns.module[fn], fn_name_token(st, fn));
}

// "... its result has the type `<type>`, which has no C form; use ...", or
// "its parameter `<name>` ..." when a parameter is named.
void report_no_c_form(sema::CompileState* st, sema::FnIndex fn, bool is_result, mem::Bytes param,
                      sema::TypeId type) {
  begin_cannot_declare(st, fn);
  if (is_result) {
    sema::diag_text(st, mem::lit("its result"));
  } else {
    sema::diag_text(st, mem::lit("its parameter `"));
    sema::diag_text(st, param);
    sema::diag_text(st, mem::lit("`"));
  }
  sema::diag_text(st, mem::lit(" has the type `"));
  sema::diag_type(st, type);
  sema::diag_text(st, mem::lit("`, which has no C form; use integers, floats and pointers to them or to `nul`"));
  close_at_name(st, fn);
}

// The result and every parameter must have a C form. A result without one
// is the function's only report; otherwise every parameter without one is
// reported.
bool check_c_types(sema::CompileState* st, sema::FnIndex fn) {
  const sema::FnTable* fns = &st->decls.fns;
  sema::TypeId result = fns->result[fn];
  if (!has_c_form(st, result)) {
    report_no_c_form(st, fn, true, mem::Bytes{nullptr, 0}, result);
    return false;
  }
  // The loop goes on after a bad parameter, so one build lists them all; `ok` only remembers that
  // there was one.
  bool ok = true;
  uint32_t count = sema::declared_param_count(fns, fn);
  for (uint32_t i = 0; i < count; i++) {
    sema::TypeId type = st->decls.params.type[fns->first_param[fn] + i];
    if (has_c_form(st, type)) continue;
    report_no_c_form(st, fn, false, param_name(st, fn, i), type);
    ok = false;
  }
  return ok;
}

bool sysv_decorated(const sema::CompileState* st, sema::FnIndex fn) {
  // The marking matters for the Windows x64 target alone. On other targets a marked function is
  // declared like any other, without the macro or the #if around it.
  return st->target == config::TargetKind::WindowsX64 && st->decls.fns.sysv[fn] != 0;
}

// The parameter list between the parentheses: "void", or each parameter's
// C type and C name.
void append_params(CHeaderWriter* w, sema::CompileState* st, sema::FnIndex fn, mem::Bytes header_path) {
  const sema::FnTable* fns = &st->decls.fns;
  uint32_t count = sema::declared_param_count(fns, fn);
  // In C, empty parentheses would leave the parameters unspecified, so an empty list is spelled
  // "void".
  if (count == 0) {
    c_header_append(w, mem::lit("void"));
    return;
  }
  // Holds the names chosen so far, which choose_param_c_name needs to keep later ones distinct. It
  // is scratch for this call and is released at the end.
  mem::Buffer names{};
  if (!mem::buffer_init<ParamCName>(&names, count)) {
    w->ok = 0;
    return;
  }
  for (uint32_t i = 0; i < count; i++) {
    ParamCName n = choose_param_c_name(st, fn, i, count, mem::at<ParamCName>(names, 0), header_path);
    if (!mem::push(&names, n)) {
      // Leaves the loop but not the function, so the buffer is still released. The half-written
      // list does no harm, because a cleared flag makes generate_c_header drop the whole text.
      w->ok = 0;
      break;
    }
    if (i != 0) c_header_append(w, mem::lit(", "));
    c_type_name(w, st, st->decls.params.type[fns->first_param[fn] + i]);
    c_header_append(w, mem::lit(" "));
    // Prefix, name and underscores must be written exactly as c_name_byte spells them, or the
    // clash test would have compared something other than what is printed.
    if (n.prefixed) c_header_append(w, mem::lit("zarn_"));
    c_header_append(w, n.name);
    for (uint32_t k = 0; k < n.underscores; k++) c_header_append(w, mem::lit("_"));
  }
  mem::buffer_release(&names);
}

void append_sysv_block(CHeaderWriter* w) {
  // Gives three outcomes. On Windows x64 with GCC or Clang the macro is the attribute; with
  // another compiler there it stays undefined and ZARN_HAS_SYSV_ABI is 0, which hides the
  // declarations that use it. Elsewhere the macro is empty and the flag is 1, since no attribute
  // is needed.
  c_header_append(w, mem::lit("#if (defined(_WIN32) || defined(__CYGWIN__)) && (defined(__x86_64__) || defined(_M_X64))\n"
                              "#if defined(__GNUC__) || defined(__clang__)\n"
                              "#define ZARN_SYSV_ABI __attribute__((sysv_abi))\n"
                              "#define ZARN_HAS_SYSV_ABI 1\n"
                              "#else\n"
                              "#define ZARN_HAS_SYSV_ABI 0\n"
                              "#endif\n"
                              "#else\n"
                              "#define ZARN_SYSV_ABI\n"
                              "#define ZARN_HAS_SYSV_ABI 1\n"
                              "#endif\n"
                              "\n"));
}

}  // namespace

bool generate_c_header(sema::CompileState* st, mem::Bytes header_path, mem::Buffer* out) {
  *out = mem::Buffer{};
  CHeaderWriter w{};
  // If this fails, the flag starts cleared and the appends do nothing, but the functions below are
  // still checked and reported.
  w.ok = mem::buffer_init(&w.text, 1, kCHeaderFirstRoom) ? 1 : 0;
  const sema::FnTable* fns = &st->decls.fns;

  c_header_append(&w, mem::lit("#ifndef "));
  c_header_guard(&w, header_path);
  c_header_append(&w, mem::lit("\n#define "));
  c_header_guard(&w, header_path);
  c_header_append(&w, mem::lit("\n\n#include <stdint.h>\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n"));
  bool any_sysv = false;
  // The macros must stand before their first use, so the exported functions are scanned once
  // before any is declared.
  for (sema::FnIndex f = 0; f < fns->count; f++) any_sysv = any_sysv || (fns->exported[f] && sysv_decorated(st, f));
  if (any_sysv) append_sysv_block(&w);

  // Every function is checked, also after a failure, so that one build
  // reports every problem.
  bool declared = true;
  // True while a `#if ZARN_HAS_SYSV_ABI` is open. Neighbouring marked functions share one block:
  // marked, marked, plain gives one #if before the first and one #endif before the third.
  // Functions that are not exported do not break a run.
  bool in_run = false;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!fns->exported[f]) continue;
    bool sysv = sysv_decorated(st, f);
    if (sysv && !in_run) c_header_append(&w, mem::lit("#if ZARN_HAS_SYSV_ABI\n"));
    if (!sysv && in_run) c_header_append(&w, mem::lit("#endif\n"));
    in_run = sysv;
    if (!declare_c_function(&w, st, f, header_path)) declared = false;
  }
  // Closes the block when the last exported function was a marked one; otherwise the #endif was
  // already written.
  if (in_run) c_header_append(&w, mem::lit("#endif\n"));
  c_header_append(&w, mem::lit("\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n"));

  // Lack of memory is recorded in the compile state, whereas a function that could not be declared
  // has already left its diagnostic.
  if (!w.ok) st->out_of_memory = 1;
  if (!w.ok || !declared) {
    // On failure the text is released and *out keeps its empty value. On success the buffer passes
    // to *out, and the caller must release it.
    mem::buffer_release(&w.text);
    return false;
  }
  *out = w.text;
  return true;
}

bool declare_c_function(CHeaderWriter* w, sema::CompileState* st, sema::FnIndex fn, mem::Bytes header_path) {
  // The name is checked first and ends the attempt, so a function with a bad name gets no reports
  // about its types. Both checks precede the first append, so a refused function leaves no partial
  // declaration.
  if (!check_c_name(st, fn, header_path)) return false;
  if (!check_c_types(st, fn)) return false;
  c_type_name(w, st, st->decls.fns.result[fn]);
  c_header_append(w, mem::lit(" "));
  if (sysv_decorated(st, fn)) c_header_append(w, mem::lit("ZARN_SYSV_ABI "));
  c_header_append(w, sema::fn_name(st, fn));
  c_header_append(w, mem::lit("("));
  append_params(w, st, fn, header_path);
  c_header_append(w, mem::lit(");\n"));
  return true;
}

// A clashing parameter is renamed, but a clashing function is refused: the C declaration has to
// use the function's own name.
bool check_c_name(sema::CompileState* st, sema::FnIndex fn, mem::Bytes header_path) {
  CNameClass c{};
  if (!c_name_class(sema::fn_name(st, fn), header_path, &c)) return true;
  begin_cannot_declare(st, fn);
  sema::diag_text(st, mem::lit("it is "));
  sema::diag_text(st, c_name_class_wording(c));
  close_at_name(st, fn);
  return false;
}

bool c_name_class(mem::Bytes name, mem::Bytes header_path, CNameClass* out) {
  CNameClass listed{};
  bool in_list = listed_class(name, &listed);
  // The lists are tried in the order of the classes; the reserved-name rule
  // sits between <stdint.h> and the predefined macros.
  if (in_list && (listed == CNameClass::CKeyword || listed == CNameClass::CxxKeyword ||
                  listed == CNameClass::StdintName)) {
    *out = listed;
    return true;
  }
  // A listed macro that starts with two underscores stops here and is reported as Reserved. A
  // listed keyword of that shape was already returned above with its own class.
  if (is_reserved_name(name)) {
    *out = CNameClass::Reserved;
    return true;
  }
  // Of the listed words, only predefined and header macros without a reserved beginning are left
  // at this point.
  if (in_list) {
    *out = listed;
    return true;
  }
  // The guard depends on the output path, so it cannot be in the list and is tested separately.
  if (is_c_header_guard(name, header_path)) {
    *out = CNameClass::HeaderMacro;
    return true;
  }
  return false;
}

mem::Bytes c_name_class_wording(CNameClass c) {
  // The cases come from the list of classes; a value without an entry there falls through to the
  // "?" below.
  switch (c) {
#define C_NAME_CLASS(name, wording) \
  case CNameClass::name:            \
    return mem::lit(wording);
#include "image/c_name_classes.def"
  }
  return mem::lit("?");
}

bool is_c_header_guard(mem::Bytes name, mem::Bytes header_path) {
  mem::Bytes base = base_of_path(header_path);
  // Must follow the same suffix rule as c_header_guard, or a function could be given the guard's
  // name unnoticed.
  if (!guard_needs_suffix(base)) return mapped_guard_is(base, name);
  // For a header "sysv_abi" the guard is ZARN_SYSV_ABI_H: the last two bytes are split off and the
  // rest is compared with the mapped base.
  return name.len >= 2 && name.ptr[name.len - 2] == '_' && name.ptr[name.len - 1] == 'H' &&
         mapped_guard_is(base, mem::Bytes{name.ptr, name.len - 2});
}

void c_header_append(CHeaderWriter* w, mem::Bytes bytes) {
  // The flag is never set back here, so callers can append a whole sequence and test it once at
  // the end.
  if (w->ok && !mem::buffer_append(&w->text, bytes.ptr, bytes.len)) w->ok = 0;
}

void c_header_guard(CHeaderWriter* w, mem::Bytes header_path) {
  mem::Bytes base = base_of_path(header_path);
  c_header_append(w, mem::lit("ZARN_"));
  for (uint64_t i = 0; i < base.len; i++) {
    uint8_t c = guard_byte(base.ptr[i]);
    c_header_append(w, mem::Bytes{&c, 1});
  }
  if (guard_needs_suffix(base)) c_header_append(w, mem::lit("_H"));
}

// A pointer has a C form when the type it finally points to has one. `nul` counts as well, which
// makes a function without a result `void` and a pointer to `nul` a `void*`.
bool has_c_form(const sema::CompileState* st, sema::TypeId type) {
  switch (sema::type_kind(st, type)) {
    case sema::TypeKind::Nul:
    case sema::TypeKind::Int:
      return true;
    case sema::TypeKind::Float:
      // The 16-bit float is refused here because c_type_name has no C type to map it to.
      return type != sema::kTypeF16;
    case sema::TypeKind::Ptr:
      return has_c_form(st, sema::type_a(st, type));
    case sema::TypeKind::Bool:
    case sema::TypeKind::Slice:
    case sema::TypeKind::Array:
    case sema::TypeKind::Rec:
    case sema::TypeKind::Enum:
    case sema::TypeKind::Vec:
    case sema::TypeKind::Mask:
    case sema::TypeKind::Soa:
    case sema::TypeKind::Fn:
    case sema::TypeKind::Param:
    case sema::TypeKind::ParamWr:
    case sema::TypeKind::ParamOut:
      return false;
  }
  return false;
}

bool c_type_name(CHeaderWriter* w, const sema::CompileState* st, sema::TypeId type) {
  // Refusing before anything is appended means an unsupported type leaves no half-written name
  // behind, even below several pointer levels.
  if (!has_c_form(st, type)) return false;
  sema::ScalarKind scalar = sema::kScalarI8;
  switch (sema::type_kind(st, type)) {
    case sema::TypeKind::Ptr:
      // The pointee is written first and the star after it, so a pointer to a pointer to a u8
      // comes out as `uint8_t**`. The inner result can be ignored, since the test above has
      // already covered the pointee.
      c_type_name(w, st, sema::type_a(st, type));
      c_header_append(w, mem::lit("*"));
      return true;
    case sema::TypeKind::Nul:
      c_header_append(w, mem::lit("void"));
      return true;
    case sema::TypeKind::Int:
      // For an integer type the stored value is the scalar kind itself. For a float it counts from
      // the 16-bit one, so kScalarF16 is added, and the float kinds must stay consecutive.
      scalar = static_cast<sema::ScalarKind>(sema::type_a(st, type));
      break;
    case sema::TypeKind::Float:
      scalar = static_cast<sema::ScalarKind>(sema::type_a(st, type) + sema::kScalarF16);
      break;
    case sema::TypeKind::Bool:
    case sema::TypeKind::Slice:
    case sema::TypeKind::Array:
    case sema::TypeKind::Rec:
    case sema::TypeKind::Enum:
    case sema::TypeKind::Vec:
    case sema::TypeKind::Mask:
    case sema::TypeKind::Soa:
    case sema::TypeKind::Fn:
    case sema::TypeKind::Param:
    case sema::TypeKind::ParamWr:
    case sema::TypeKind::ParamOut:
      return false;
  }
  switch (scalar) {
    case sema::kScalarI8: c_header_append(w, mem::lit("int8_t")); break;
    case sema::kScalarI16: c_header_append(w, mem::lit("int16_t")); break;
    case sema::kScalarI32: c_header_append(w, mem::lit("int32_t")); break;
    case sema::kScalarI64: c_header_append(w, mem::lit("int64_t")); break;
    // The pointer-sized integers map to intptr_t and uintptr_t, so their width follows the
    // compiler that reads the header.
    case sema::kScalarIsz: c_header_append(w, mem::lit("intptr_t")); break;
    case sema::kScalarU8: c_header_append(w, mem::lit("uint8_t")); break;
    case sema::kScalarU16: c_header_append(w, mem::lit("uint16_t")); break;
    case sema::kScalarU32: c_header_append(w, mem::lit("uint32_t")); break;
    case sema::kScalarU64: c_header_append(w, mem::lit("uint64_t")); break;
    case sema::kScalarUsz: c_header_append(w, mem::lit("uintptr_t")); break;
    case sema::kScalarF32: c_header_append(w, mem::lit("float")); break;
    case sema::kScalarF64: c_header_append(w, mem::lit("double")); break;
    // has_c_form refused it.
    case sema::kScalarF16: return false;
  }
  return true;
}

}  // namespace image

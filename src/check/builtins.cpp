// Explicit conversions, `cast`, `slice` and `embed`.
#include "check/builtins.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/f16.h"
#include "check/infer.h"
#include "check/literals.h"
#include "consts/const_value.h"
#include "consts/eval.h"
#include "front/loader.h"
#include "runtime/os.h"
#include "sema/compile_state.h"
#include "sema/diag.h"

namespace check {

using front::NodeKind;

namespace {

// The largest constant data of one function: offsets and lengths of
// `rodata` are u32.

// "a conversion to `" + the callee's text + "` takes one value" at the call.
uint32_t report_one_value(FnCtx* c, NodeIndex call) {
  return error_text_token_text_value(c, mem::lit("a conversion to `"), node_tok(c, node_b_at(c, call)),
                                     mem::lit("` takes one value"), node_tok(c, call));
}

// "cannot convert `T` to `" + the callee's text + "`" at the argument.
uint32_t report_cannot_convert(FnCtx* c, NodeIndex call, NodeIndex arg, TypeId from) {
  msg_begin(c);
  msg_text(c, mem::lit("cannot convert `"));
  msg_type(c, from);
  msg_text(c, mem::lit("` to `"));
  msg_token(c, node_tok(c, node_b_at(c, call)));
  msg_text(c, mem::lit("`"));
  msg_end(c, node_tok(c, arg));
  return kNoValue;
}

// The test looks at the text alone and is the same for every host: `/x`, `\x` and `c:x` all count
// as absolute. An empty path counts as relative.
bool is_absolute_path(mem::Bytes path) {
  if (path.len >= 1 && (path.ptr[0] == '/' || path.ptr[0] == '\\')) return true;
  return path.len >= 2 && path.ptr[1] == ':';
}

// The path of an `embed` into c->text_a: unchanged when absolute, else after
// the directory of the function's source file as written.
bool resolve_embed_path(FnCtx* c, mem::Bytes path) {
  // text_a is shared scratch space, so it is emptied first. The caller's view of the resolved path
  // points into it and holds only until text_a is next written. A false result comes from a failed
  // append, and load_embed_file turns it into the out-of-memory flag.
  c->text_a.length = 0;
  if (!is_absolute_path(path) && !front::module_directory(&c->text_a, c->file->path)) return false;
  return mem::buffer_append(&c->text_a, path.ptr, path.len);
}

// Reads the file into the entry; an EmbedLoad.
uint8_t read_embed_entry(FnCtx* c, mem::Bytes path, sema::EmbedEntry* e) {
  os::File f{};
  switch (os::open_file(path, &f)) {
  case os::Open::ok: break;
  // The directory question is asked only after a failed open, to choose between "not a regular
  // file" and "cannot be read".
  case os::Open::failed: return os::is_directory(path) ? sema::kEmbedNotRegular : sema::kEmbedUnreadable;
  // FIFOs, devices, sockets: open_file never waits on them.
  case os::Open::not_a_disk_file: return sema::kEmbedNotRegular;
  }
  // The size is tested before any memory is reserved for the bytes. A file of exactly
  // kEmbedMaxBytes is still accepted.
  if (f.size > sema::kEmbedMaxBytes) {
    os::close_file(&f);
    return sema::kEmbedTooLarge;
  }
  // The bytes live in an arena owned by the cache entry, so a later `embed` of the same path can
  // use them again. The status returned on failure never becomes a message, because check_embed
  // looks at the out-of-memory flag first.
  if (!mem::arena_init(&e->data_arena, f.size + sema::kEmbedArenaSlack)) {
    os::close_file(&f);
    c->st->out_of_memory = 1;
    return sema::kEmbedUnreadable;
  }
  if (!os::read_open(&f, &e->data_arena, &e->data)) {
    mem::release(&e->data_arena);
    // load_embed_file copies e->data to its caller even after a failure, so the view must not keep
    // pointing into the released arena.
    e->data = mem::Bytes{nullptr, 0};
    return sema::kEmbedUnreadable;
  }
  return sema::kEmbedLoaded;
}

}  // namespace

// Access modes are refused here because check_call tries the enum step before check_builtin_name,
// whose loop refuses them for the other conversions. Modes are tested before the count, so a call
// wrong in both ways gets the message about the mode.
uint32_t convert_to_enum(FnCtx* c, NodeIndex call, sema::EnumIndex e) {
  TypeId enum_type = c->st->decls.enums.type[e];
  uint32_t n = node_child_count(c, call);
  for (uint32_t i = 0; i < n; i++) {
    if (node_child_mode(c, call, i) == front::kAccessPlain) continue;
    return error_text_type_text_value(c, mem::lit("`"), enum_type, mem::lit("` takes no access modes"),
                                      node_tok(c, node_child(c, call, i)));
  }
  if (n != 1) {
    return error_text_type_text_value(c, mem::lit("a conversion to `"), enum_type, mem::lit("` takes one value"),
                                      node_tok(c, call));
  }
  NodeIndex arg = node_child(c, call, 0);
  // u32 is only the expected type, so a typed argument may come back as another integer type and
  // is converted below. Unlike convert_to_int, this function has no branch for bool or for another
  // enum.
  uint32_t t = check_expr(c, arg, sema::kTypeU32);
  if (t == kNoValue) return kNoValue;
  if (!is_integer_type(t)) {
    msg_begin(c);
    msg_text(c, mem::lit("cannot convert "));
    msg_type_pair(c, t, mem::lit(" to "), enum_type);
    msg_end(c, node_tok(c, arg));
    return kNoValue;
  }
  // The code converts to u32 and only the returned type says enum. A `u64` of 4294967297 therefore
  // becomes the enum value 1.
  emit_int_convert(c, t, sema::kTypeU32);
  return enum_type;
}

uint32_t convert_to_int(FnCtx* c, NodeIndex call, uint8_t kind) {
  if (node_child_count(c, call) != 1) return report_one_value(c, call);
  NodeIndex arg = node_child(c, call, 0);
  // Integer kinds and integer type ids run in the same order, so adding the first id is enough:
  // kind 3 is type 5.
  TypeId target = kind + sema::kTypeI8;
  NodeKind arg_kind = node_kind_at(c, arg);
  // Only a plain name or a field can name an enum constant, and its value is known here, so it is
  // range-checked now. A constant of 300 is refused for `u8`, whose maximum is 255, while an enum
  // variable holding 300 goes on to the emitted conversion. After kNameReported the message is
  // already out, so checking the argument again could give a second one.
  if (arg_kind == NodeKind::IDENT || arg_kind == NodeKind::FIELD) {
    consts::ConstValue v;
    uint8_t r = name_const_value(c, arg, &v);
    if (r == consts::kNameReported) return kNoValue;
    if (r == consts::kNameConstant && v.kind == consts::kConstEnumValue && v.lo > consts::int_kind_max_target(c->st, kind)) {
      msg_begin(c);
      msg_text(c, mem::lit("the enum value "));
      msg_number(c, v.lo);
      msg_text(c, mem::lit(" does not fit in `"));
      msg_token(c, node_tok(c, node_b_at(c, call)));
      msg_text(c, mem::lit("`"));
      msg_end(c, node_tok(c, arg));
      return kNoValue;
    }
  }
  uint32_t t = check_expr(c, arg, target);
  if (t == kNoValue) return kNoValue;
  // The result of a conversion to isz/usz depends on their width.
  if (target == sema::kTypeIsz || target == sema::kTypeUsz) c->ir->width_uses += 1;
  if (is_integer_type(t) || t == sema::kTypeBool || (is_known_type(t) && is_enum_type(c, t))) {
    emit_int_convert(c, t, target);
    return target;
  }
  if (t == sema::kTypeF16) {
    f16_to_int(c, kind);
    emit_norm(c, target);
    return target;
  }
  if (t == sema::kTypeF32 || t == sema::kTypeF64) {
    emit_fop(c, FloatOp::ToInt, t - sema::kTypeF16, c->cur, 0, kind);
    emit_norm(c, target);
    return target;
  }
  return report_cannot_convert(c, call, arg, t);
}

uint32_t convert_to_float(FnCtx* c, NodeIndex call, TypeId target) {
  if (node_child_count(c, call) != 1) return report_one_value(c, call);
  NodeIndex callee = node_b_at(c, call);
  NodeIndex arg = node_child(c, call, 0);
  config::TargetKind k = c->st->target;
  // The target is tested before the argument is checked, so an unsupported f16 conversion emits no
  // code for its argument and gives just this one message.
  if (target == sema::kTypeF16 && k != config::TargetKind::WindowsX64 && k != config::TargetKind::LinuxX64) {
    sema::report_f16_unsupported(c->st, c->module, node_tok(c, callee));
    return kNoValue;
  }
  // A literal takes the target type itself; a typed value keeps its own.
  uint32_t t = check_expr(c, arg, expr_type(c, arg) == kNoOwnType ? target : kNoValue);
  if (t == kNoValue) return kNoValue;
  // A literal that took the target type ends here, as does a value already of that type, and
  // neither needs a conversion.
  if (t == target) return target;
  if (is_float_type(t)) {
    // Equal types have returned above, so exactly one side is f16 here. The helper is given both
    // types and serves both directions.
    if (t == sema::kTypeF16 || target == sema::kTypeF16) {
      f16_widen_value(c, t, target);
      return target;
    }
    emit_fop(c, FloatOp::Cvt, t - sema::kTypeF16, c->cur, 0, target - sema::kTypeF16);
    return target;
  }
  if (is_integer_type(t)) {
    if (target == sema::kTypeF16) {
      f16_narrow_value(c, t - sema::kTypeI8);
      return target;
    }
    // The third argument is the float side and the last one the integer kind, as for ToInt in
    // convert_to_int. For Cvt above, the third is the source and the last the destination.
    emit_fop(c, FloatOp::FromInt, target - sema::kTypeF16, c->cur, 0, t - sema::kTypeI8);
    return target;
  }
  // There is no branch for bool or enum values, unlike in convert_to_int, so they have to become
  // an integer first.
  return report_cannot_convert(c, call, arg, t);
}

uint32_t check_cast(FnCtx* c, NodeIndex call, uint32_t expected) {
  if (node_child_count(c, call) != 1) return error_at_value(c, node_tok(c, call), mem::lit("`cast` takes one value"));
  // The target comes only from the context, so a place that expects no particular type cannot use
  // `cast`.
  if (!is_known_type(expected)) {
    return error_at_value(c, node_tok(c, call),
                          mem::lit("the target type of `cast` is not known here; use it where a pointer or a `usz` "
                                   "is expected, as in `*u8 p = cast(q);`"));
  }
  bool to_pointer = is_pointer_type(c, expected);
  if (!to_pointer && expected != sema::kTypeUsz) {
    return error_text_type_text_value(c, mem::lit("`cast` gives a pointer or a `usz`, but `"), expected,
                                      mem::lit("` is expected here"), node_tok(c, call));
  }
  NodeIndex arg = node_child(c, call, 0);
  // No expected type is passed down, so the argument shows its own type and not the one the cast
  // should give.
  uint32_t t = check_expr(c, arg, kNoValue);
  if (t == kNoValue) return kNoValue;
  // No instruction is emitted, and the argument's value stays the current value. A pointer may
  // become a pointer or a `usz`, but a `usz` may only become a pointer, so `usz` to `usz` is
  // refused.
  if (is_pointer_type(c, t) || (t == sema::kTypeUsz && to_pointer)) return expected;
  msg_begin(c);
  msg_text(c, mem::lit("`cast` cannot convert "));
  msg_type_pair(c, t, mem::lit(" to "), expected);
  msg_text(c, mem::lit("; it converts between pointer types, and between a pointer and `usz`"));
  msg_end(c, node_tok(c, arg));
  return kNoValue;
}

uint32_t check_slice_builtin(FnCtx* c, NodeIndex call, uint32_t expected) {
  if (node_child_count(c, call) != 2) {
    return error_at_value(c, node_tok(c, call), mem::lit("`slice` takes a pointer and a length"));
  }
  NodeIndex pointer = node_child(c, call, 0);
  // The expected slice type gives the pointer argument its context. In `[]u8 s = slice(cast(q),
  // n);` want becomes `*u8`, which is the target the inner `cast` needs. Without it that `cast`
  // would be rejected.
  uint32_t want = kNoValue;
  if (is_known_type(expected) && is_slice_type(c, expected)) {
    want = pointer_type_of(c, type_element(c, expected));
    if (want == 0) return kNoValue;
  }
  uint32_t t = check_expr(c, pointer, want);
  if (t == kNoValue) return kNoValue;
  front::TokenIndex at = node_tok(c, pointer);
  if (!is_pointer_type(c, t)) {
    return error_text_type_text_value(c, mem::lit("`slice` needs a pointer, found `"), t, mem::lit("`"), at);
  }
  // The result is built from the pointer's own element type and not from the expected slice, which
  // served only as a hint.
  TypeId element = type_element(c, t);
  if (element == sema::kTypeNul) {
    return error_at_value(c, at, mem::lit("`slice` needs a typed pointer, not `*nul`; `cast` it first"));
  }
  // For a vector or mask type type_b is the lane count, and 0 marks one that is not a constant.
  if (is_vector_or_mask_type(c, element) && sema::type_b(c->st, element) == 0) {
    return error_text_type_text_value(
        c, mem::lit("`slice` cannot be made from `"), t,
        mem::lit("`: its elements have no size a program can use, their lane count is not a constant"), at);
  }
  // Checking the length replaces the current value, so the pointer has to be kept first.
  IrIndex p = c->cur;
  if (!check_usz_operand(c, node_child(c, call, 1), mem::lit("a length"))) return kNoValue;
  c->cur = emit_mksl(c, p, c->cur);
  // A slice is two words. The high word is cleared and then set by emit_hi, the same steps
  // finish_call takes for a two-word result.
  c->cur_hi = 0;
  emit_hi(c);
  TypeId s = slice_type_of(c, element);
  return s == 0 ? kNoValue : s;
}

uint32_t check_embed(FnCtx* c, NodeIndex call) {
  if (node_child_count(c, call) != 1) {
    return error_at_value(c, node_tok(c, call), mem::lit("`embed` takes one string literal"));
  }
  NodeIndex arg = node_child(c, call, 0);
  front::TokenIndex at = node_tok(c, arg);
  if (node_kind_at(c, arg) != NodeKind::STR) {
    return error_at_value(c, at, mem::lit("`embed` takes a string literal naming the file"));
  }
  // text_b holds the decoded path until this function returns, since the error messages below
  // quote it. Resolving the path writes text_a instead, so the two buffers must stay separate.
  c->text_b.length = 0;
  uint8_t escape = 0;
  int decoded = decode_string_literal(token_text_at(c, at), &c->text_b, &escape);
  if (decoded == kDecodeOutOfMemory) {
    c->st->out_of_memory = 1;
    return kNoValue;
  }
  if (decoded != kDecodeOk) {
    msg_begin(c);
    check_escape(c, decoded, escape);
    msg_end(c, at);
    return kNoValue;
  }
  mem::Bytes path = mem::buffer_bytes(&c->text_b);
  // The test runs on the decoded bytes, so a byte of 0x80 or above is refused whether it was typed
  // directly or came from an escape.
  if (has_non_ascii_byte(path)) return report_embed_error(c, at, path, mem::lit("only ASCII paths are supported"));
  if (c->st->embed_cache == nullptr) {
    return error_at_value(c, at, mem::lit("internal error: this compile has no cache for the files of `embed`"));
  }
  mem::Bytes data{nullptr, 0};
  uint8_t r = load_embed_file(c, path, &data);
  // This must come before the switch: load_embed_file also gives kEmbedUnreadable when memory runs
  // out, and the user would be told that the file cannot be read.
  if (c->st->out_of_memory) return kNoValue;
  switch (static_cast<sema::EmbedLoad>(r)) {
  case sema::kEmbedLoaded: break;
  case sema::kEmbedUnreadable: return report_embed_error(c, at, path, mem::lit("the file cannot be read"));
  case sema::kEmbedNotRegular: return report_embed_error(c, at, path, mem::lit("not a regular file"));
  case sema::kEmbedTooLarge:
    return report_embed_error(c, at, path, mem::lit("the file is larger than the stage-0 limit of 1 GiB"));
  }
  // The bytes go to the end of the function's constant data: with 100 bytes there, a file of 40
  // gets offset 100 and length 40. The sum is compared in 64 bits before anything is appended or
  // narrowed to u32. The cache saves only the reading, so embedding one file twice in a function
  // appends its bytes twice.
  uint64_t offset = c->const_data.length;
  if (offset + data.len > const_data_limit(c)) return report_const_data_limit(c, at);
  if (!mem::buffer_append(&c->const_data, data.ptr, data.len)) {
    c->st->out_of_memory = 1;
    return kNoValue;
  }
  emit_rodata(c, static_cast<uint32_t>(offset), static_cast<uint32_t>(data.len));
  TypeId t = slice_type_of(c, sema::kTypeU8);
  return t == 0 ? kNoValue : t;
}

uint8_t load_embed_file(FnCtx* c, mem::Bytes path, mem::Bytes* data) {
  *data = mem::Bytes{nullptr, 0};
  sema::EmbedCache* cache = c->st->embed_cache;
  // check_embed reports a compile without a cache before asking.
  if (cache == nullptr) return sema::kEmbedUnreadable;
  if (!resolve_embed_path(c, path)) {
    c->st->out_of_memory = 1;
    return sema::kEmbedUnreadable;
  }
  mem::Bytes resolved = mem::buffer_bytes(&c->text_a);
  // The key is the resolved path, not the literal, so the same relative name used from two
  // directories does not share an entry.
  sema::EmbedEntry* e = sema::embed_cache_find(cache, resolved);
  if (e != nullptr) {
    // A path that failed once fails again for the same reason, unread.
    *data = e->data;
    return static_cast<uint8_t>(e->state - 1);
  }
  // The entry is added before the file is read because the bytes are read into the entry's own
  // arena.
  e = sema::embed_cache_add(cache, resolved);
  if (e == nullptr) {
    c->st->out_of_memory = 1;
    return sema::kEmbedUnreadable;
  }
  uint8_t r = read_embed_entry(c, resolved, e);
  // The state is the result plus one, and the lookup above subtracts it again. Failures are stored
  // too, which is what lets a later `embed` of the path repeat the result.
  e->state = static_cast<uint8_t>(r + 1);
  *data = e->data;
  return r;
}

uint32_t report_embed_error(FnCtx* c, front::TokenIndex position, mem::Bytes path, mem::Bytes reason) {
  msg_begin(c);
  msg_text(c, mem::lit("cannot embed `"));
  // The path may hold control or non-ASCII bytes, as in the ASCII-only rejection, so it is escaped
  // before it enters the message.
  msg_quoted_bytes(c, path);
  msg_text(c, mem::lit("`: "));
  msg_text(c, reason);
  msg_end(c, position);
  return kNoValue;
}

void msg_quoted_bytes(FnCtx* c, mem::Bytes bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  // run is the start of the plain bytes not yet written. For `a`, byte 10, `b`, the loop writes
  // `a` and `\x0a` at i = 1 and sets run to 2, and the call after the loop writes `b`. A backslash
  // is a plain byte and is not doubled.
  uint64_t run = 0;
  for (uint64_t i = 0; i < bytes.len; i++) {
    uint8_t b = bytes.ptr[i];
    if (b >= 32 && b <= 126) continue;
    msg_text(c, mem::Bytes{bytes.ptr + run, i - run});
    // The high four bits pick the first digit and the low four the second: 0xc3 gives 12 and 3,
    // written `\xc3`.
    uint8_t escaped[4] = {'\\', 'x', static_cast<uint8_t>(kHex[b >> 4]), static_cast<uint8_t>(kHex[b & 15])};
    msg_text(c, mem::Bytes{escaped, 4});
    run = i + 1;
  }
  msg_text(c, mem::Bytes{bytes.ptr + run, bytes.len - run});
}

bool has_non_ascii_byte(mem::Bytes bytes) {
  // Control bytes pass this test, and empty input gives false, so check_embed goes on to load such
  // paths.
  for (uint64_t i = 0; i < bytes.len; i++) {
    if (bytes.ptr[i] >= 0x80) return true;
  }
  return false;
}

}  // namespace check

// The function compile context (FnCtx) and the services every checker part
// uses: building diagnostics, type predicates and sizes, the load/store class
// of a type (ValueClass), the emission operations that append IR and keep the
// current value, and the table of local names.
//
// One FnCtx is made per compile loop (ir dump, compile loop, interpreter,
// inliner) on a private copy of the CompileState, reset for every function,
// and freed at the end. fn_ctx_init gives that copy checker parts of its own:
// fresh diagnostic Buffers, the local-name stacks with their indexes and a
// private fork of the frozen type table. Diagnostics of a function collect in
// the copy; the driver merges them back into the program's state.
//
// The current value: every expression checker returns the value's type id
// (or kNoValue after its diagnostic) and leaves the IR op of the value in
// `cur`, with the `hi` op of a two-word value in `cur_hi` (0 otherwise).
// Statement code reads both right after the expression, before emitting
// anything else: emission operations that make a value overwrite them.
#pragma once

#include <cstdint>

#include "check/ir.h"
#include "exact/int128.h"
#include "sema/compile_state.h"
#include "front/lexer.h"
#include "front/parse_tree.h"
#include "runtime/mem.h"
#include "sema/body.h"
#include "sema/names.h"
#include "sema/scope.h"
#include "sema/types.h"
#include "wasmcode/wasm_fn.h"

namespace check {

using front::NodeIndex;
using sema::TypeId;

// The "no value" result of an expression check: sema::kNoType, so that a
// failed check and an unresolved type read alike.
inline constexpr TypeId kNoValue = sema::kNoType;

// Statement results.
enum StmtResult : int {
  kStmtError = 0,        // an error was reported; the caller stops
  kStmtReachable = 1,    // the end of the statement is reachable
  kStmtUnreachable = 2,  // it ended in ret, brk, nxt, or every path did
};

// The load/store class of a value, in the high four bits of the flags of
// ldv, stv, load, store and norm. value_class yields 0 to 8; 9 and 10 are
// for the back ends' own use.
enum ValueClass : uint8_t {
  kClassMemory = 0,  // an aggregate kept in memory, handled by address
  kClassU8 = 1,      // zero-extended
  kClassI8 = 2,      // sign-extended
  kClassU16 = 3,
  kClassI16 = 4,
  kClassU32 = 5,
  kClassI32 = 6,
  kClassWord = 7,    // 64 bits
  kClassPair = 8,    // two words (a slice: pointer, then length)
  kClassI8To32 = 9,
  kClassI16To32 = 10,
};
inline constexpr uint8_t class_flags(ValueClass c) { return static_cast<uint8_t>(c << 4); }

// FnCtx::ineligible_ops.
inline constexpr uint16_t kIneligibleNone = 0;
inline constexpr uint16_t kIneligibleSome = 1;
inline constexpr uint16_t kIneligibleUnknown = 2;

// First capacities of the context's Buffers (elements).
inline constexpr uint64_t kCtxFirstCode = 4096;
inline constexpr uint64_t kCtxFirstConstData = 256;
inline constexpr uint64_t kCtxFirstRelocs = 64;
inline constexpr uint64_t kCodeRelocBytes = 12;
inline constexpr uint64_t kCtxFirstSmall = 16;
inline constexpr uint64_t kCtxFirstArgWords = 32;
inline constexpr uint64_t kCtxFirstMatchIntervals = 32;
inline constexpr uint64_t kCtxFirstArgNames = 64;
inline constexpr uint64_t kCtxFirstTypeText = 64;
inline constexpr uint64_t kCtxFirstMarks = 64;
// Per-position allocator tables: room for a function of this many ops.
inline constexpr uint64_t kCtxFirstAllocTable = 256;
// FnCtx::next_mark when no line mark or coverage point is due any more.
inline constexpr uint32_t kNoMark = 0xFFFFFFFFu;
// Bit 31 of a mark value: the rest is the offset of a listing note.
inline constexpr uint32_t kMarkNoteBit = 0x80000000u;
// First capacities of the copy's diagnostic lists and message text.
inline constexpr uint64_t kCtxFirstDiagnostics = 16;
inline constexpr uint64_t kCtxFirstMessageText = 256;

// Words per loop-stack entry (break label, continue label, brk count, defer
// mark) and per defer entry (DEFER node, LocalSym count, LocalConst count,
// done flag).
inline constexpr uint64_t kLoopEntryWords = 4;
inline constexpr uint64_t kDeferEntryWords = 4;

// The frame slots in scope may not reach this many 8-byte slots (1 GiB).
inline constexpr int64_t kMaxFrameSlots = 134217729;

// One entry of the call-name cache: which function a callee `m.f` written in
// `module` names. Keys are mem::short_key of the alias and of the member
// (names of 1 to 8 bytes; longer names are never cached).
struct CallCacheEntry {
  uint64_t alias_key;
  uint64_t member_key;
  front::FileIndex module;  // kNoFile: an empty entry
  uint32_t function;        // sema::FnIndex
};
static_assert(sizeof(CallCacheEntry) == 24);
// Direct-mapped: one entry per slot, no probing.
inline constexpr uint32_t kCallCacheEntries = 256;

// One entry of the plain-name cache: the declaration that the name token
// `token` of `module` finds among its module's own declarations
// (sema::find_decl_in_module, declaration namespace; sema::kNoEntry when
// none). The answer depends on the token alone, since the declaration
// index does not change while bodies are checked.
struct IdentCacheEntry {
  front::FileIndex module;  // kNoFile: an empty entry
  front::TokenIndex token;
  uint32_t entry;           // sema::DeclEntry
};
static_assert(sizeof(IdentCacheEntry) == 12);
// Direct-mapped by the token index's low bits: one function's names are
// near one another in the token array, so they rarely share a slot.
inline constexpr uint32_t kIdentCacheEntries = 256;

// One entry of the float-literal cache: the pattern that the float literal
// token `token` of `module` became as the float type `type` (the check
// accepted it there), before any negation in front of it. The text never
// changes, so neither does the answer.
struct FloatLiteralEntry {
  uint64_t bits;
  front::FileIndex module;  // kNoFile: an empty entry
  front::TokenIndex token;
  TypeId type;
  uint32_t unused;
};
static_assert(sizeof(FloatLiteralEntry) == 24);
// Direct-mapped by the token index's low bits; an operator's two operands
// are a few tokens apart.
inline constexpr uint32_t kFloatLiteralEntries = 32;

// One entry of the local-name cache: what lookup_local answered for the
// name token `token` of `module` while the local stack had height `height`
// and the scope tables had counted `pushes` pushes, in the function check
// numbered `epoch`. The stack's entries change only by a push, so while
// the height and the count are the same the answer is too.
struct LocalCacheEntry {
  uint64_t pushes;
  uint64_t height;
  front::TokenIndex token;
  front::FileIndex module;
  uint32_t epoch;  // 0: an empty entry
  int32_t local;   // the answer: a LocalSym index or -1
};
static_assert(sizeof(LocalCacheEntry) == 32);
// Direct-mapped by the token index's low bits.
inline constexpr uint32_t kLocalCacheEntries = 128;

// One entry of the type-only inference memo: what expr_type answered for
// `node` while the local stack had height `heights & 0xffffffff`, the
// constant stack height `heights >> 32`, and the scope tables had counted
// `pushes` pushes, in the function check numbered `epoch`. Stacks change
// only by a push or a cut, so at the same heights and count every name
// finds what it found before.
struct TypeMemoEntry {
  uint64_t pushes;
  uint64_t heights;
  front::NodeIndex node;
  uint32_t epoch;  // 0: an empty entry
  uint32_t type;   // the answer
  uint32_t unused;
};
static_assert(sizeof(TypeMemoEntry) == 32);
// Direct-mapped by the node index's low bits: the nodes of one expression
// are contiguous in the node array.
inline constexpr uint32_t kTypeMemoEntries = 128;

// One entry of the baseline generators' sequence cache: the bytes a
// generator emitted for an operation it describes by `key` (0: an empty
// entry). The bytes depend on the key alone, never on the function.
struct SeqCacheEntry {
  uint32_t key;
  uint8_t length;
  uint8_t bytes[59];
};
static_assert(sizeof(SeqCacheEntry) == 64);
// Direct-mapped by a hash of the key.
inline constexpr uint32_t kSeqCacheEntries = 64;

// The register class of a LiveInterval: which register file may hold it.
enum RegClass : uint32_t {
  kRegInt = 0,     // general registers
  kRegF32 = 1,     // a scalar f32 in an XMM register
  kRegF64 = 2,     // a scalar f64 in an XMM register
  kRegVector = 3,  // a vector variable word (set only by the vector placement)
};

// LiveInterval::start of a value that is never live.
inline constexpr uint32_t kNotLive = 0xFFFFFFFFu;
// LiveInterval::location: below 32 a register (0 to 15 general by hardware
// number, 16 to 31 xmm0 to xmm15); these two are the rest.
inline constexpr uint32_t kLocWaiting = 254;  // no decision yet
inline constexpr uint32_t kLocNone = 255;     // spill slot, frame home, flags or recomputed
inline constexpr uint32_t kLocRegisters = 32;
// Entries of FnCtx::slot_regs (the general-register slots of the scan).
inline constexpr uint32_t kAllocGprSlots = 10;

// The allocation record of one IR op value or one word of an IR variable,
// shared by the optimising back ends. Interval p belongs to op p (interval 0
// absorbs absent operands); word w of variable v is at n + 2v + w for n ops;
// two spare records follow the variables.
struct LiveInterval {
  // First position at which the value is live (0 for a parameter word);
  // kNotLive when never.
  uint32_t start;
  // Last position that uses the value or accesses the variable word.
  uint32_t end;
  // A register (below 32), kLocWaiting or kLocNone.
  uint32_t location;
  // 1-based spill slot, 0 none.
  uint32_t spill_slot;
  // In the record of a scbr: the position of the join it feeds.
  uint32_t linked;
  // Operand references to an op value (variable words count nothing).
  uint32_t use_count;
  // Loop-weighted (1, 8, 64, 512) count of the definition, uses and accesses.
  uint32_t weight;
  // RegClass.
  uint32_t reg_class;
};
static_assert(sizeof(LiveInterval) == 32);

// What the checker emits.
enum class CodeKind : uint8_t {
  Ir = 0,    // the native IR of check/ir.h
  Wasm = 1,  // wasm bytecode
};

struct FnCtx {
  // ---- identity ----
  // The state the function is checked in: a private copy.
  sema::CompileState* st;
  const front::SourceFile* file;
  front::FileIndex module;
  sema::FnIndex fn;
  NodeIndex decl_node;
  // The function's name token: the position of function-level messages.
  front::TokenIndex name_token;
  TypeId result_type;

  // ---- parse arrays of the module, taken at reset ----
  // kinds, token (a), operands (b, c), words, token kinds and texts.
  sema::BodyView view;

  // ---- code output (the back ends fill code and relocations) ----
  mem::Buffer code;        // u8
  mem::Buffer const_data;  // u8: string literals, tables, embed data
  uint32_t const_align;
  mem::Buffer relocs;      // 12-byte CodeReloc entries
  // x86-64-v3: vzeroupper emitted before import calls and before returns of
  // the function (the fault-injection modes spare all but the first).
  uint32_t vzeroupper_calls;
  uint32_t vzeroupper_rets;

  // ---- frame ----
  // 8-byte slots of the variables in scope.
  int32_t frame_slots;
  // The back ends fill these two.
  int32_t max_frame_slots;
  int32_t max_stack_args;
  // The variable words that the `var`, `rinit` and `scope` ops emitted so
  // far leave in scope (a var adds its aux, an rinit 2, a scope sets its
  // imm), and the most at any op: the baseline generators' variable region,
  // counted as the ops are emitted instead of by a pass over all of them.
  // frame_var_known is 0 once an emitted op of these was edited in place;
  // the compile driver clears it before a baseline generator takes IR that
  // an -O1 pass may have changed.
  uint64_t frame_var_now;
  uint64_t frame_var_most;
  uint8_t frame_var_known;

  // ---- out parameters ----
  mem::Buffer out_params;  // u32: LocalSym index of each `out` parameter
  uint64_t out_count;
  uint64_t out_words;      // u64 words per bitset
  mem::Buffer out_bits;    // u64 bitset stack
  uint64_t out_top;

  // ---- control flow ----
  mem::Buffer loops;   // u32, kLoopEntryWords per loop
  mem::Buffer defers;  // u32, kDeferEntryWords per defer

  // ---- call scratch ----
  mem::Buffer arg_words;        // u32: the baseline generator's pending argument words
  mem::Buffer out_slots;        // u32: out slots assigned by the call being checked
  mem::Buffer match_intervals;  // u64
  mem::Buffer arg_names;        // u32 pairs (argument, name token)

  // ---- text: type names in messages ----
  mem::Buffer text_a;
  mem::Buffer text_b;

  // ---- IR passes ----
  // u32 scratch words of the simplifier, kept from call to call (a mapping
  // made and unmapped per call cost more than the pass itself).
  mem::Buffer pass_words;

  // ---- IR ----
  IrFunc ir_store;
  // Always &ir_store except while the inliner swaps IR through it.
  IrFunc* ir;

  // ---- optimiser marks ----
  uint32_t ctfe_candidates;
  uint32_t inline_candidates;
  // Depth of loop conditions being checked (a call there counts as in a loop).
  uint32_t loop_cond_depth;
  // Loads and stores through an addrv, plus vector operations.
  uint32_t simplify_work;
  uint32_t vector_ops;
  uint8_t ir_changed;
  uint8_t ir_rewritten;
  // Whether the IR holds an op the x86-64 -O1 generator never takes (atom,
  // faddr, calli): the checker notes each as it appends it, so the driver
  // need not walk the ops to ask. kIneligibleUnknown for IR copied in whole
  // (body_cache_restore), which only a walk answers. Two bytes, so that with
  // the two flags above it fills the word after vector_ops: the reset clears
  // the four fields in one store.
  uint16_t ineligible_ops;

  // ---- current value ----
  IrIndex cur;
  IrIndex cur_hi;

  // ---- atomic field ----
  // The FIELD node whose address is being taken, or -1 (only there may an
  // @atomic field be named).
  int32_t atomic_field;

  // ---- listing and coverage (check/line_marks.h, native/marks.h, x64/marks.h) ----
  // The checker notes statements: --listing-marks, or the function is
  // instrumented (marks_wanted).
  uint8_t line_marks;
  // Coverage is on and the function is not the coverage runtime's
  // (instrumented).
  uint8_t coverage;
  // u32 pairs (IR position, mark value) in increasing position; only with
  // --listing-marks. A mark value is a token index of the module, or
  // 0x80000000 | the offset of a compile-time-evaluation note.
  mem::Buffer ir_line_marks;
  // u32 pairs (code offset from the function's start, mark value) in
  // increasing offset; only with --listing-marks.
  mem::Buffer code_line_marks;
  // One u32 per old IR position: its position after an IR pass.
  mem::Buffer line_map;
  // u32 triples (IR position, token index, kind: 0 entry, 1 statement) in
  // increasing position; only for an instrumented function.
  mem::Buffer coverage_points;
  // One u32 per probe: 1 when all its points are statements, 0 when it also
  // covers the function's entry.
  mem::Buffer probe_flags;
  // u32 pairs (probe index within the function, token index), one per
  // coverage point, in probe order.
  mem::Buffer probe_points;
  // Next unconsumed entry (in u32 entries) of ir_line_marks and of
  // coverage_points.
  uint64_t ir_mark_cursor;
  uint64_t coverage_cursor;
  // The smallest IR position at which an entry of either table is due;
  // kNoMark when none is left.
  uint32_t next_mark;

  // ---- register allocation (x64/prep.h, native/intervals.h, native/spill.h, x64/linscan.h) ----
  // LiveInterval records: op values, two per variable, two spare.
  mem::Buffer intervals;
  // u32, 2L for L labels: the position of each label op (kNotLive until
  // seen), then the position of the scbr that targets each label.
  mem::Buffer label_pos;
  // u32, n + 2: while intervals are built the loop depth of each position,
  // afterwards the number of calls at positions 1 to p.
  mem::Buffer call_tally;
  // u32 pairs (label position, jmp position), one per backward jump.
  mem::Buffer loop_pairs;
  // u32 scratch: the argument stack, spill lists and sort lists.
  mem::Buffer work_list;
  // u32 scratch of the IR preparation: use counts and the forward map.
  mem::Buffer prep_uses;
  mem::Buffer prep_map;
  // The op count the interval table was built for (variable records follow).
  uint32_t interval_ops;
  // The register of each general slot (r9, rbx, rsi, rdi, r12 to r15, r10,
  // r11), filled by the register assignment.
  uint32_t slot_regs[kAllocGprSlots];
  // Bit r for each callee-saved general register used, 16 + k for xmm k.
  uint32_t saved_mask;
  uint32_t gpr_budget;
  uint32_t xmm_budget;
  uint32_t alloc_check_failed;
  // Frame words of the register saves, and the number of spill slots.
  uint64_t saved_count;
  uint64_t spill_count;
  // The IR preparation (or the vector placement) rewrote the IR.
  uint8_t prep_changed;

  // ---- sequence cache of the baseline generator ----
  // Made empty by fn_ctx_init and kept for every function: a float
  // operation's instruction sequence takes a few hundred instructions of
  // the encoders to build, and a program uses a handful of distinct ones.
  SeqCacheEntry seq_cache[kSeqCacheEntries];

  // ---- termination findings (--report-ends) ----
  sema::TerminationState termination;

  // ---- name cache ----
  // Made empty by fn_ctx_init and never cleared between functions: an entry
  // serves every later function of the same module.
  CallCacheEntry call_cache[kCallCacheEntries];
  // A callee or enum name is looked up by several steps of one call's
  // check (type-only inference, the enum conversion test, the call itself);
  // the first lookup fills the entry and the others read it.
  IdentCacheEntry ident_cache[kIdentCacheEntries];
  // A local's name is looked up by type-only inference and again by the
  // check of the same expression; entries are valid only within the
  // function check whose epoch they carry (fn_ctx_reset starts a new one).
  LocalCacheEntry local_cache[kLocalCacheEntries];
  uint32_t local_epoch;
  // The constant checks of an operator (a zero divisor, an infinite float
  // result) fold operands that the check has just read; a float literal's
  // text is parsed once.
  FloatLiteralEntry float_literals[kFloatLiteralEntries];
  // Binary operators ask the type of their right operand up to three
  // times before checking it, and the check of that operand asks again
  // for its own operands: each subtree would be walked once per enclosing
  // level. Entries share the local cache's epoch.
  TypeMemoEntry type_memo[kTypeMemoEntries];

  // ---- cached type ----
  // The id of []u8 when it lies in the frozen base; kNoType until known.
  TypeId slice_u8;

  // ---- wasm ----
  // What the walk emits: IR (zeroed) for every compile loop and for the
  // interpreter whatever the target, wasm bytecode only when the wasm module
  // builder checks a function of a wasm target.
  CodeKind code_kind;
  // What only the wasm emitter keeps (the check walk of a wasm target).
  wasmcode::WasmFn wasm;

  // Which checker parts of the state fn_ctx_init made (StatePart bits), so
  // that a failed init releases only what is the copy's own.
  uint8_t state_parts;
};

enum StatePart : uint8_t {
  kPartDiagnostics = 1,
  kPartScopes = 2,
  kPartTypes = 4,
};

// ---------------------------------------------------------------------------
// Private copies of a CompileState.

// Freezes the original's type table when it has no base yet and makes
// `copy` a byte copy of it whose diagnostics and local-name tables are
// empty records, so nothing the copy grows can free memory the original
// still uses. The copy shares the declaration tables, files and frozen
// types by pointer; fn_ctx_init gives it its own diagnostics, scopes and
// type fork.
void private_state_copy(sema::CompileState* copy, sema::CompileState* original);

// Appends every diagnostic of `from` (file, position, message) to `to`, in
// order, positions as they are (already mapped). False with to's
// out_of_memory set when a row could not be appended (rows before it stay).
bool merge_function_diagnostics(sema::CompileState* to, const sema::CompileState* from);

// ---------------------------------------------------------------------------
// Context.

// Makes every Buffer of a zeroed context, its IrFunc and termination state,
// and gives the state (a private copy) fresh diagnostics, the local-name
// stacks with their indexes and a fork of the frozen type table. False when
// any allocation failed (what was made is released).
bool fn_ctx_init(FnCtx* c, sema::CompileState* st);

// Releases everything fn_ctx_init made, the state's checker parts included.
void fn_ctx_free(FnCtx* c);

// Prepares the context for function `fn`: module, declaration, name, parse
// arrays; empties every per-function list, the IR, the local stacks and the
// state's diagnostics; resets the private type table. Returns the result of
// that reset.
bool fn_ctx_reset(FnCtx* c, sema::FnIndex fn);

// ---------------------------------------------------------------------------
// Messages. A message is begun, built from pieces and closed at a token of
// the current module. Failed appends set the out-of-memory flag.

void msg_begin(FnCtx* c);
bool msg_text(FnCtx* c, mem::Bytes text);
// The source text of a token of the current module.
bool msg_token(FnCtx* c, front::TokenIndex token);
bool msg_number(FnCtx* c, uint64_t v);
// A signed decimal; the most negative value prints correctly.
bool msg_signed(FnCtx* c, int64_t v);
// A 128-bit constant in decimal.
bool msg_constant(FnCtx* c, const consts::Int128& v);
// The short text of a type.
void msg_type(FnCtx* c, TypeId t);
// "`A`" + text + "`B`"; both module-qualified when the ids differ but the
// short texts are equal.
bool msg_type_pair(FnCtx* c, TypeId a, mem::Bytes text, TypeId b);
bool msg_end(FnCtx* c, front::TokenIndex token);

// One whole message at a token: 0 / kNoValue.
int error_at(FnCtx* c, front::TokenIndex token, mem::Bytes text);
uint32_t error_at_value(FnCtx* c, front::TokenIndex token, mem::Bytes text);
// "not supported by the stage-0 backend yet: " + text: 0 / kNoValue.
int unsupported_at(FnCtx* c, front::TokenIndex token, mem::Bytes text);
uint32_t unsupported_at_value(FnCtx* c, front::TokenIndex token, mem::Bytes text);
// text + the source text of `token` + text2, at `position`: 0 / kNoValue.
int error_text_token_text(FnCtx* c, mem::Bytes text, front::TokenIndex token, mem::Bytes text2, uint32_t position);
uint32_t error_text_token_text_value(FnCtx* c, mem::Bytes text, front::TokenIndex token, mem::Bytes text2,
                                     uint32_t position);
// text + the text of type t + text2, at `position`: 0 / kNoValue.
int error_text_type_text(FnCtx* c, mem::Bytes text, TypeId t, mem::Bytes text2, uint32_t position);
uint32_t error_text_type_text_value(FnCtx* c, mem::Bytes text, TypeId t, mem::Bytes text2,
                                    uint32_t position);
// "expected `T`, found `U`" at a position; 0.
int report_expected_found(FnCtx* c, uint32_t position, TypeId expected, TypeId found);

// ---------------------------------------------------------------------------
// Types. "Derived" means an id of 15 or more; builtin ids are never derived.

sema::TypeKind type_kind_at(const FnCtx* c, TypeId t);
bool is_pointer_type(const FnCtx* c, TypeId t);
bool is_slice_type(const FnCtx* c, TypeId t);
bool is_array_type(const FnCtx* c, TypeId t);
bool is_record_type(const FnCtx* c, TypeId t);
bool is_enum_type(const FnCtx* c, TypeId t);
bool is_fn_type(const FnCtx* c, TypeId t);
bool is_vector_or_mask_type(const FnCtx* c, TypeId t);
// Derived and kept in memory, handled by address: array, rec, vec, mask, soa.
bool is_memory_aggregate(const FnCtx* c, TypeId t);
// i8 .. usz, and the signed ones i8 .. isz.
inline bool is_integer_type(TypeId t) { return t >= sema::kTypeI8 && t <= sema::kTypeUsz; }
inline bool is_signed_integer_type(TypeId t) { return t >= sema::kTypeI8 && t <= sema::kTypeIsz; }
// f16, f32, f64.
inline bool is_float_type(TypeId t) { return t >= sema::kTypeF16 && t <= sema::kTypeF64; }
// Integers and floats.
inline bool is_numeric_type(TypeId t) { return t >= sema::kTypeI8 && t <= sema::kTypeF64; }
// The first component of a derived type (pointee, element, record row...).
uint32_t type_element(const FnCtx* c, TypeId t);
// 0 for nul, 2 for a slice, 1 otherwise.
uint32_t type_words(const FnCtx* c, TypeId t);
uint64_t type_size(const FnCtx* c, TypeId t);
// Frame slots of a variable: (size + 7) / 8 for a memory aggregate, else
// type_words; at least 1.
uint64_t type_slots(const FnCtx* c, TypeId t);
// Interns *t / []t; 0 with the out-of-memory flag set on failure.
TypeId pointer_type_of(FnCtx* c, TypeId t);
TypeId slice_type_of(FnCtx* c, TypeId t);
ValueClass value_class(const FnCtx* c, TypeId t);

// ---------------------------------------------------------------------------
// Emission: each appends through the IrFunc and keeps the current value.
//
// When the context emits wasm the same operations append bytecode to `code`
// instead (the wasm emitter of wasmcode/); an operation whose wasm form is
// not built records itself and the function fails with an internal error.

// What the checker emits (FnCtx::code_kind; the CodeKind enum is above).
inline CodeKind code_kind(const FnCtx* c) { return c->code_kind; }

// A constant of type t (a float type: its bit pattern); cur = it, cur_hi = 0.
IrIndex emit_typed_const(FnCtx* c, TypeId t, uint64_t v);

// const; cur = it, cur_hi = 0.
IrIndex emit_const(FnCtx* c, uint64_t v);
// hi; cur unchanged, cur_hi = it.
IrIndex emit_hi(FnCtx* c);
// rodata (imm offset, aux length) then hi; cur = the rodata, cur_hi = the hi.
IrIndex emit_rodata(FnCtx* c, uint32_t offset, uint32_t length);
// load of cur as address (flags = given bits + class << 4); nothing for a
// memory aggregate (the address stays the value); a pair adds hi.
IrIndex emit_load(FnCtx* c, TypeId t, uint8_t flags);
// ldv of var (class << 4 + given bits); a pair adds hi.
IrIndex emit_load_var(FnCtx* c, IrVarIndex var, TypeId t, uint8_t flags);
// addrv; cur = it, cur_hi = 0.
IrIndex emit_addr_var(FnCtx* c, IrVarIndex var);
// stv (x value, y high); the current value is unchanged.
IrIndex emit_store_var(FnCtx* c, IrVarIndex var, TypeId t, IrIndex value, IrIndex high);
// store (x address, y value, z high); the current value is unchanged.
IrIndex emit_store(FnCtx* c, TypeId t, IrIndex address, IrIndex value, IrIndex high);
// norm of cur, only for classes 1 to 6; cur = the norm (cur_hi unchanged).
void emit_norm(FnCtx* c, TypeId t);
// fop; counts a float use; cur = it, cur_hi = 0.
IrIndex emit_fop(FnCtx* c, FloatOp op, uint32_t format, IrIndex x, IrIndex y, uint32_t imm);
void emit_label(FnCtx* c, IrLabel n);
void emit_jmp(FnCtx* c, IrLabel n);
// scope, only when `slots` differs from the frame slot count, which it then
// becomes.
void emit_scope(FnCtx* c, int32_t slots);

// The operations below append one op each and leave the current value alone;
// operand fields as check/ir_ops.def gives them.

// const (aux high 32 bits, imm low 32 bits).
IrIndex emit_const_u64(FnCtx* c, uint64_t v);
// rodata of constant data without its hi: the address alone.
IrIndex emit_rodata_address(FnCtx* c, uint32_t offset, uint32_t length);
// load of the given class from an address.
IrIndex emit_load_class(FnCtx* c, ValueClass cls, TypeId t, IrIndex address);
// var: variable v comes into scope with `slots` frame slots.
IrIndex emit_var(FnCtx* c, uint32_t slots, IrVarIndex v);
// zerov: the `slots` frame slots of variable v become zero.
IrIndex emit_zerov(FnCtx* c, uint32_t slots, IrVarIndex v);
// copyv: `size` bytes from the address `source` into variable v.
IrIndex emit_copyv(FnCtx* c, uint32_t size, IrIndex source, IrVarIndex v);
// copy: `size` bytes from one address to another.
IrIndex emit_copy(FnCtx* c, IrIndex source, IrIndex destination, uint32_t size);
// param: parameter word `word` (flags kFlagFloatWord for a float register).
IrIndex emit_param(FnCtx* c, uint8_t flags, uint32_t word);
// ret without a value, and ret of x (y its high word) with ret flags and aux.
IrIndex emit_ret_none(FnCtx* c);
IrIndex emit_ret(FnCtx* c, uint8_t flags, uint32_t aux, IrIndex x, IrIndex y);
// cmp of x and y under a condition: 0 or 1.
IrIndex emit_cmp(FnCtx* c, Cond cond, IrIndex x, IrIndex y);
// brf: to `label` when the condition is 0.
IrIndex emit_brf(FnCtx* c, IrIndex condition, IrLabel label);
// jcc: to `label` when the flags of the op before hold the condition.
IrIndex emit_jcc(FnCtx* c, Cond cond, IrLabel label);
// ud2: a trap (kUd2Bound: an exceeded @max bound).
IrIndex emit_ud2(FnCtx* c, uint8_t flags);
// rinit, rcmp, rinc: the limit and counter variables of a counted loop.
IrIndex emit_rinit(FnCtx* c, IrVarIndex limit, IrIndex start, IrIndex end, IrVarIndex counter);
IrIndex emit_rcmp(FnCtx* c, IrVarIndex limit, IrVarIndex counter);
IrIndex emit_rinc(FnCtx* c, IrVarIndex counter);
// bin: the operator token kind, the value class and the scalar kind
// (type - i8) of the operands.
IrIndex emit_binop(FnCtx* c, front::TokenKind op, ValueClass cls, IrIndex x, IrIndex y, uint32_t scalar);
// un: negation, or ~ with kUnComplement.
IrIndex emit_un(FnCtx* c, uint8_t flags, IrIndex x);
// un of a value of integer type t (the type chooses the wasm width).
IrIndex emit_un_of_type(FnCtx* c, uint8_t flags, IrIndex x, TypeId t);
// not1: !x of a bool.
IrIndex emit_not1(FnCtx* c, IrIndex x);
// len2: the length word of a slice, read from its hi op.
IrIndex emit_len2(FnCtx* c, IrIndex high);
// leni: a constant length (the hi word of an array seen as a slice).
IrIndex emit_leni(FnCtx* c, uint32_t count);
// mksl: a slice of a pointer and a length (the caller adds the hi).
IrIndex emit_mksl(FnCtx* c, IrIndex pointer, IrIndex length);
// pstep: pointer += count (kFlagMinus: -=) elements of `size` bytes.
IrIndex emit_pstep(FnCtx* c, uint8_t flags, IrIndex pointer, IrIndex count, uint32_t size);
// pdiff: (p - q) / size.
IrIndex emit_pdiff(FnCtx* c, IrIndex p, IrIndex q, uint32_t size);
// elem: base + index * size (kFlagMinus: minus).
IrIndex emit_elem(FnCtx* c, uint8_t flags, IrIndex base, IrIndex index, uint32_t size);
// addi: x + offset, always appended (an offset of 0 re-reads x as the newest
// value).
IrIndex emit_addi(FnCtx* c, IrIndex x, uint32_t offset);
// x + offset; x itself when the offset is 0.
IrIndex emit_add_offset(FnCtx* c, IrIndex x, uint32_t offset);
// rsv, stash, subsl: a subslice base[start..end] (inclusive 1 for ..=).
IrIndex emit_rsv(FnCtx* c);
IrIndex emit_stash(FnCtx* c, IrIndex x);
IrIndex emit_subsl(FnCtx* c, uint8_t inclusive, IrIndex base, IrIndex start, IrIndex end, uint32_t size);
// A sub-slice in two steps: after the base (its pointer) and the start
// bound, emit_slice_start keeps the start for the length (IR: stash; wasm:
// the pointer steps to the first element, the bound waits in the returned
// local); after the end bound, emit_slice_end makes the slice's two words.
uint32_t emit_slice_start(FnCtx* c, IrIndex start, uint32_t size);
IrIndex emit_slice_end(FnCtx* c, uint8_t inclusive, IrIndex base, IrIndex start, IrIndex end, uint32_t size,
                       uint32_t kept);
// Of a value of type t, the pointer of a slice stays (on wasm its length
// is dropped); other types are left as they are.
void emit_slice_pointer(FnCtx* c, TypeId t);
// The element count of an array whose address is the current value.
IrIndex emit_array_length(FnCtx* c, uint64_t count);
// call of function row f with `words` argument words; calli through an
// address.
IrIndex emit_call(FnCtx* c, uint8_t flags, uint32_t words, uint32_t f);
IrIndex emit_calli(FnCtx* c, uint32_t words, IrIndex address);
// arg: argument word `word`; arg_pair passes a slice's two words.
IrIndex emit_arg(FnCtx* c, uint8_t flags, IrIndex value, uint32_t word);
IrIndex emit_arg_pair(FnCtx* c, uint8_t flags, IrIndex value, IrIndex high, uint32_t word);
// faddr: the address of function row f.
IrIndex emit_faddr(FnCtx* c, uint32_t f);
// scbr and join: the short circuit of && (|| with kScbrOr).
IrIndex emit_scbr(FnCtx* c, uint8_t flags, IrIndex left, IrLabel label);
IrIndex emit_join(FnCtx* c, IrIndex right, IrIndex left);
// bitc: a bit count of a `width`-bit value.
IrIndex emit_bitc_op(FnCtx* c, BitOp op, uint32_t width, IrIndex x);
// atom: an atomic operation on type t (imm: the packed operation and orders).
IrIndex emit_atom(FnCtx* c, TypeId t, IrIndex x, IrIndex y, IrIndex z, uint32_t imm);
// vop: one vector operation; counts a vector op and simplifier work.
IrIndex emit_vop(FnCtx* c, VecOp op, TypeId t, IrIndex x, IrIndex y, uint32_t imm);
// msubj, meq, mrng: the subject of a match and its tests against constants
// of the constant table.
IrIndex emit_msubj(FnCtx* c, IrIndex subject);
IrIndex emit_meq(FnCtx* c, IrIndex subject, IrConstIndex value);
IrIndex emit_mrng(FnCtx* c, IrConstIndex span, IrIndex subject, IrConstIndex low);

// ---------------------------------------------------------------------------
// Emission operations whose IR and wasm forms differ in shape: the IR form
// uses labels and op values, the wasm form the operand stack and structured
// blocks (a wasm depth stands where the IR has a label).

// A comparison `op` of two values of type t (not a float); cond is its IR
// condition. cur = the 0 or 1.
IrIndex emit_compare(FnCtx* c, front::TokenKind op, TypeId t, Cond cond, IrIndex x, IrIndex y);
// && (|| with is_or): after the left operand, and after the right one;
// `label` is the IR label between them. emit_logic_close sets cur.
void emit_logic_open(FnCtx* c, bool is_or, IrIndex left, IrLabel label);
void emit_logic_close(FnCtx* c, bool is_or, IrLabel label, IrIndex right, IrIndex left);
// The value of a local (an aggregate kept in memory: its address); cur =
// it. The old value of a compound assignment keeps flags.
void emit_local_value(FnCtx* c, const sema::LocalSym* sym, uint8_t flags);
// A construct whose code the current target does not build yet (on wasm:
// refused at the end of the function, at the innermost statement or
// expression being checked now); nothing on IR.
void emit_not_yet(FnCtx* c, const char* what);
// A value of type t was made: on wasm a vector, mask or `soa` value is a
// construct not built yet; nothing otherwise.
// Whether the variable has an address that emit_local_address can give (on
// wasm not when it lives in wasm locals).
bool local_has_address(const FnCtx* c, const sema::LocalSym* sym);
// The address of a local; cur = it. On wasm a local kept in wasm locals
// has none: the function then fails with an internal error.
void emit_local_address(FnCtx* c, const sema::LocalSym* sym);
// Stores (value, high) into a local.
void emit_store_local(FnCtx* c, const sema::LocalSym* sym, IrIndex value, IrIndex high);
// Drops a value of type t that nothing uses (an expression statement).
void emit_discard(FnCtx* c, TypeId t);
// if: the condition is cur; `skip` the IR label of the else part, `done`
// of the end. emit_if_else only with an else part.
void emit_if_open(FnCtx* c, IrLabel skip);
void emit_if_else(FnCtx* c, bool then_reachable, IrLabel skip, IrLabel done);
void emit_if_close(FnCtx* c, bool has_else, bool then_reachable, IrLabel skip, IrLabel done);
// An explicit conversion of an integer (bool, enum) of type `from` to the
// integer type `to`: a norm in the IR.
void emit_int_convert(FnCtx* c, TypeId from, TypeId to);
// An implicit widening of an integer: nothing in the IR, where integers are
// held extended.
void emit_int_widen(FnCtx* c, TypeId from, TypeId to);
// A jump to a loop's break or next target (an IR label or a wasm depth).
void emit_loop_jump(FnCtx* c, uint32_t target);

// ---------------------------------------------------------------------------
// Local names (the state's LocalSym stack).

sema::LocalSym* local_sym_at(FnCtx* c, uint32_t index);
inline uint64_t local_count(const FnCtx* c);
// The newest visible LocalSym with the token's text, or -1.
int32_t lookup_local_slow(FnCtx* c, front::TokenIndex name_token);
// Inline for the cache hit, which most lookups are: a call of its own cost
// about as much as the test.
inline int32_t lookup_local(FnCtx* c, front::TokenIndex name_token) {
  const sema::ScopeTables* scopes = &c->st->scopes;
  const LocalCacheEntry* e = &c->local_cache[name_token & (kLocalCacheEntries - 1)];
  if (e->epoch == c->local_epoch && e->token == name_token && e->module == c->module &&
      e->height == scopes->locals.length && e->pushes == scopes->pushes) {
    return e->local;
  }
  return lookup_local_slow(c, name_token);
}
// A visible local variable, parameter or local constant has that name.
bool local_name_declared(FnCtx* c, front::TokenIndex name_token);
// sema::find_decl_in_module of the token's text among the current module's
// own declarations (declaration namespace; no prelude), through the
// context's plain-name cache.
uint32_t module_decl_of_token(FnCtx* c, front::TokenIndex name_token);
// sema::resolve_name of a plain name of the current module, with the
// module lookup through the plain-name cache.
uint8_t resolve_plain_name(FnCtx* c, front::TokenIndex name_token, sema::NameRef* out);
// consts::const_value_of_name of an IDENT node whose name is known to be no
// visible local variable (the caller asked), through resolve_plain_name.
uint8_t global_name_const_value(FnCtx* c, NodeIndex node, consts::ConstValue* out);
// consts::const_value_of_name of any node, with the local test of a name or
// of a field's base name through lookup_local: a visible local variable
// there means no constant and nothing reported, as the state's test says,
// and the context keeps the lookup for the check that follows.
uint8_t name_const_value(FnCtx* c, NodeIndex node, consts::ConstValue* out);
// Pushes a LocalSym; false with the out-of-memory flag set.
bool declare_local(FnCtx* c, front::TokenIndex name_token, TypeId type, IrVarIndex var, uint8_t by_address,
                   uint8_t kind, uint8_t mode, int32_t out_slot);
// 1 for a loop variable, 2 for a parameter without access mode, 0 for
// anything assignable.
uint8_t local_kind(FnCtx* c, uint32_t index);
// The function of that name in the module "std/__zarn_fma.zr", or -1.
int32_t find_fma_function(FnCtx* c, mem::Bytes name);

// Parse-array helpers of the current module.
inline front::NodeKind node_kind_at(const FnCtx* c, NodeIndex n) { return c->view.kinds[n]; }
// The node's own token (operand a).
inline uint32_t node_tok(const FnCtx* c, NodeIndex n) { return c->view.a[n]; }
inline uint32_t node_b_at(const FnCtx* c, NodeIndex n) { return c->view.b[n]; }
inline uint32_t node_c_at(const FnCtx* c, NodeIndex n) { return c->view.c[n]; }
inline uint32_t node_x(const FnCtx* c, NodeIndex n, uint32_t i) { return c->view.words[c->view.c[n] + i]; }
inline uint32_t list_len(const FnCtx* c, front::WordIndex list) { return c->view.words[list]; }
inline uint32_t list_at(const FnCtx* c, front::WordIndex list, uint32_t i) {
  return c->view.words[list + 1 + i];
}
inline front::TokenKind token_kind_at(const FnCtx* c, front::TokenIndex token) { return c->view.token_kinds[token]; }
mem::Bytes token_text_at(const FnCtx* c, front::TokenIndex token);

inline uint64_t local_count(const FnCtx* c) { return c->st->scopes.locals.length; }

}  // namespace check

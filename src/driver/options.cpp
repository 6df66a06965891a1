/*
 * Turns the words after the command into an Options record and maps the typed target name to a
 * target kind. parse_options walks the arguments once: it handles valued options itself, offers
 * other words to parse_flag, and keeps what nobody recognises as positional arguments. parse_flag
 * is driven by two tables, one of fixed words and one of "prefix=number" words, whose rows name a
 * field of the build options. resolve_target is a later, separate step that reads the stored name
 * and may still change the build options. The record must be zeroed beforehand, because parsing
 * writes just the defaults that are not zero.
 */
#include "driver/options.h"

#include "front/load_state.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace driver {

namespace {

using mem::Bytes;
using mem::lit;

// The build-option field a plain flag word sets.
enum class FlagField : uint8_t {
  OptLevel,
  Inlining,
  Ctfe,
  CtfeReport,
  ListingMarks,
  Coverage,
  CoverageMapOnly,
  VerifyAlloc,
  Alloc,
  SimdScalar,
  Checked,
  Lib,
  Dll,  // sets lib as well
  ReportEnds,
  ImportMemory,
  SharedMemory,
  Tests,
  ExamplesVia,
};

// `value` is what gets stored, so a word can clear a field as well as set it: --no-inline stores 0
// over the default 1 that parse_options put there.
struct FlagRow {
  const char* word;
  FlagField field;
  uint32_t value;
};

// Every flag word that parse_flag accepts, compared exactly.
constexpr FlagRow kFlagRows[] = {
    {"-O0", FlagField::OptLevel, 0},
    {"-O1", FlagField::OptLevel, 1},
    {"--no-inline", FlagField::Inlining, 0},
    {"--no-ctfe", FlagField::Ctfe, 0},
    {"--ctfe-report", FlagField::CtfeReport, 1},
    {"--listing-marks", FlagField::ListingMarks, 1},
    {"--coverage", FlagField::Coverage, 1},
    {"--coverage-map-only", FlagField::CoverageMapOnly, 1},
    {"--verify-alloc", FlagField::VerifyAlloc, 1},
    {"--alloc", FlagField::Alloc, 1},
    {"--simd=scalar", FlagField::SimdScalar, 1},
    {"--simd=native", FlagField::SimdScalar, 0},
    {"--checked", FlagField::Checked, 1},
    {"--lib", FlagField::Lib, 1},
    {"--dll", FlagField::Dll, 1},
    {"--report-ends", FlagField::ReportEnds, 1},
    {"--import-memory", FlagField::ImportMemory, 1},
    {"--shared-memory", FlagField::SharedMemory, 1},
    {"--tests=all", FlagField::Tests, static_cast<uint32_t>(config::TestsMode::All)},
    {"--tests=changed", FlagField::Tests, static_cast<uint32_t>(config::TestsMode::Changed)},
    {"--tests=off", FlagField::Tests, static_cast<uint32_t>(config::TestsMode::Off)},
    {"--examples-via=interpreter", FlagField::ExamplesVia,
     static_cast<uint32_t>(config::ExamplesVia::Interpreter)},
    {"--examples-via=image", FlagField::ExamplesVia, static_cast<uint32_t>(config::ExamplesVia::Image)},
    {"--examples-via=interpreter-alone", FlagField::ExamplesVia,
     static_cast<uint32_t>(config::ExamplesVia::InterpreterAlone)},
};

void apply_flag(config::BuildOptions* b, FlagField field, uint32_t value) {
  // Narrowing loses nothing, as the rows that use `v` hold 0 or 1. The two enum fields are cast
  // from the full `value` instead.
  uint8_t v = static_cast<uint8_t>(value);
  switch (field) {
    case FlagField::OptLevel:
      b->opt_level = v;
      return;
    case FlagField::Inlining:
      b->inlining = v;
      return;
    case FlagField::Ctfe:
      b->ctfe = v;
      return;
    case FlagField::CtfeReport:
      b->ctfe_report = v;
      return;
    case FlagField::ListingMarks:
      b->listing_marks = v;
      return;
    case FlagField::Coverage:
      b->coverage = v;
      return;
    case FlagField::CoverageMapOnly:
      b->coverage_map_only = v;
      return;
    case FlagField::VerifyAlloc:
      b->verify_alloc = v;
      return;
    case FlagField::Alloc:
      b->alloc = v;
      return;
    case FlagField::SimdScalar:
      b->simd_scalar = v;
      return;
    case FlagField::Checked:
      b->checked = v;
      return;
    case FlagField::Lib:
      b->lib = v;
      return;
    case FlagField::Dll:
      // Both fields are written, while --lib touches `lib` alone, so `--dll --lib` and `--lib
      // --dll` give the same result.
      b->lib = v;
      b->dll = v;
      return;
    case FlagField::ReportEnds:
      b->report_ends = v;
      return;
    case FlagField::ImportMemory:
      b->import_memory = v;
      return;
    case FlagField::SharedMemory:
      b->shared_memory = v;
      return;
    case FlagField::Tests:
      b->tests_mode = static_cast<config::TestsMode>(value);
      return;
    case FlagField::ExamplesVia:
      b->examples_via = static_cast<config::ExamplesVia>(value);
      return;
  }
}

// The build-option field a "prefix=number" word sets.
enum class CountField : uint8_t { BreakAlloc, TestTimeout, Regs, Xregs };

// `max` is 32 bits wide, which is what lets parse_flag narrow a number once it has passed the
// range test.
struct CountRow {
  const char* prefix;
  CountField field;
  uint32_t max;  // the smallest accepted value is 1
};

constexpr CountRow kCountRows[] = {
    {"--break-alloc=", CountField::BreakAlloc, 50},
    {"--test-timeout=", CountField::TestTimeout, 3600000},
    {"--regs=", CountField::Regs, 10},
    {"--xregs=", CountField::Xregs, 14},
};

// Expects a value already checked against its row's `max`; no range is tested here.
void apply_count(config::BuildOptions* b, CountField field, uint32_t value) {
  switch (field) {
    case CountField::BreakAlloc:
      b->break_alloc = value;
      return;
    case CountField::TestTimeout:
      b->test_timeout_ms = value;
      return;
    case CountField::Regs:
      b->regs = value;
      return;
    case CountField::Xregs:
      b->xregs = value;
      return;
  }
}

// True for a name of an x86-64 target, which selects an x86-64 level; a list
// starting with one of them asks for several levels in one image.
bool is_level_name(Bytes name) {
  for (const config::TargetName& row : config::kTargetNames) {
    // The comparison is exact and case matters. The x86-64 property comes from the target's own
    // description, so a new name for such a target is picked up from the table without a change
    // here.
    if (config::target_info(row.kind).x86_64 && mem::eq(name, mem::cstr(row.name))) return true;
  }
  return false;
}

bool starts_with(Bytes s, Bytes prefix) {
  return s.len >= prefix.len && mem::eq(Bytes{s.ptr, prefix.len}, prefix);
}

}  // namespace

// Clears `*out` first and writes the number just at the end, so a refusal partway through the
// digits leaves 0 and not a partial value.
bool parse_count(Bytes text, uint64_t* out) {
  *out = 0;
  uint64_t i = 0;
  if (text.len > 0 && text.ptr[0] == '+') i = 1;
  // Catches both the empty text and a lone "+", where no digit follows.
  if (i == text.len) return false;
  uint64_t value = 0;
  for (; i < text.len; i++) {
    uint8_t b = text.ptr[i];
    if (b < '0' || b > '9') return false;
    uint64_t digit = b - '0';
    // Tests before multiplying, since the product could wrap unnoticed. With 1844674407370955161
    // read so far, a next digit 5 gives a limit of 1844674407370955161 and is accepted, reaching
    // the largest 64-bit value; a digit 6 gives a limit of 1844674407370955160 and is refused.
    if (value > (~0ull - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  // Zero is refused although its digits are valid. Leading zeros are harmless: "007" gives 7.
  return value > 0;
}

bool equal_ignoring_case(Bytes a, Bytes b) { return front::equal_ignoring_ascii_case(a, b); }

// Looks no further than the first item: "x86-64,foo" answers true, while a list starting with
// another target's name answers false and ends up in resolve_target's unknown-target message.
bool names_several_levels(Bytes name) {
  uint64_t comma = 0;
  while (comma < name.len && name.ptr[comma] != ',') comma++;
  if (comma == name.len) return false;
  return is_level_name(Bytes{name.ptr, comma});
}

// Tries the fixed words first, then the number prefixes. On false the build options are unchanged,
// because a field is written after the word has passed its tests.
bool parse_flag(Options* o, Bytes word) {
  config::BuildOptions* b = &o->build_options;
  for (const FlagRow& row : kFlagRows) {
    if (mem::eq(word, mem::cstr(row.word))) {
      apply_flag(b, row.field, row.value);
      return true;
    }
  }
  for (const CountRow& row : kCountRows) {
    Bytes prefix = mem::cstr(row.prefix);
    // Requires at least one byte after the prefix, so a bare "--regs=" matches no row and ends as
    // not recognised.
    if (word.len <= prefix.len || !starts_with(word, prefix)) continue;
    uint64_t value = 0;
    if (!parse_count(Bytes{word.ptr + prefix.len, word.len - prefix.len}, &value)) return false;
    // Must stay ahead of the cast to 32 bits, which could turn a huge number into a small,
    // acceptable one. `--regs=10` passes and `--regs=11` is refused.
    if (value > row.max) return false;
    apply_count(b, row.field, static_cast<uint32_t>(value));
    return true;
  }
  return false;
}

// Does not report which word was wrong: it prints nothing and answers just true or false. The
// positional slices are stored in the arena block, so the record must not outlive the arena.
bool parse_options(mem::Arena* arena, Options* o) {
  uint64_t n = os::arg_count();
  // At most n - 2 words can be positional, as the program name and the command word are skipped.
  // An array of n + 1 therefore has room for them without a bounds check at the store below, and
  // its size is not zero even with no arguments.
  mem::MutBytes block = mem::alloc(arena, (n + 1) * sizeof(Bytes), 8);
  if (block.ptr == nullptr) return false;
  o->positionals = reinterpret_cast<Bytes*>(block.ptr);
  o->positional_capacity = n + 1;
  o->positional_count = 0;

  config::BuildOptions* b = &o->build_options;
  // These fields need a value other than zero when their option is absent. They are set before the
  // loop so that words such as --no-inline or --test-timeout= can replace them.
  b->inlining = 1;
  b->ctfe = 1;
  b->test_timeout_ms = 30000;
  b->max_pages = config::kMaxPagesNotGiven;

  for (uint64_t i = 2; i < n; i++) {
    Bytes w = os::arg(i);
    // A valued option takes the next word whatever it is; the value is not
    // examined as an option. Without a next word the command line is invalid.
    bool has_value = i + 1 < n;
    if (mem::eq(w, lit("-j"))) {
      uint64_t threads = 0;
      // The count must be valid even though it is not used: `-j 0` or `-j x` makes the command
      // line invalid.
      if (!has_value || !parse_count(os::arg(i + 1), &threads)) return false;
      // Accepted and ignored: the compiler runs one thread.
      i++;
    } else if (mem::eq(w, lit("-o"))) {
      if (!has_value) return false;
      // A repeated -o is not flagged; the last path wins.
      o->output_path = os::arg(++i);
      o->has_output = 1;
    } else if (mem::eq(w, lit("--target")) || mem::eq(w, lit("--isa"))) {
      if (!has_value) return false;
      // The name is stored as typed and not checked here. An unknown target is therefore reported
      // by resolve_target, not as an invalid command line.
      o->target_name = os::arg(++i);
      o->has_target = 1;
    } else if (mem::eq(w, lit("--max-pages"))) {
      uint64_t pages = 0;
      if (!has_value || !parse_count(os::arg(i + 1), &pages)) return false;
      // All ones means "not given", so the largest count is kept one below.
      b->max_pages = pages == config::kMaxPagesNotGiven ? config::kMaxPagesNotGiven - 1 : pages;
      i++;
    } else if (mem::eq(w, lit("--host"))) {
      if (!has_value) return false;
      // The repeat is recorded rather than refused, and the later path replaces the earlier one.
      // The caller has to look at `host_twice`.
      if (o->has_host) o->host_twice = 1;
      o->host_path = os::arg(++i);
      o->has_host = 1;
    } else if (mem::eq(w, lit("--header"))) {
      if (!has_value) return false;
      // The path and its flag live in the build options, which each build copies, but the repeat
      // mark stays in the outer record. --prelude below is split the same way.
      if (b->has_header) o->header_twice = 1;
      b->header_path = os::arg(++i);
      b->has_header = 1;
    } else if (mem::eq(w, lit("--prelude"))) {
      if (!has_value) return false;
      if (b->has_prelude) o->prelude_twice = 1;
      b->prelude_path = os::arg(++i);
      b->has_prelude = 1;
    } else if (mem::eq(w, lit("--resources"))) {
      if (!has_value) return false;
      o->resources_path = os::arg(++i);
      o->has_resources = 1;
    } else if (parse_flag(o, w)) {
      // The word has already been applied by the condition itself, so nothing is left to do.
      continue;
    } else if (mem::eq(w, lit("--asm"))) {
      // Reached when the word did not lead to the listing form, for instance after a command other
      // than `build`.
      o->asm_requested = 1;
    } else if (mem::eq(w, lit("--positions"))) {
      o->show_positions = 1;
    } else if (mem::eq(w, lit("--generic-marks"))) {
      o->show_generic_marks = 1;
    } else if (mem::eq(w, lit("--tree"))) {
      o->from_tree = 1;
    } else if (mem::eq(w, lit("--stream"))) {
      if (!has_value) return false;
      o->stream_path = os::arg(++i);
      o->has_stream = 1;
    } else if (mem::eq(w, lit("--plain"))) {
      o->plain = 1;
    } else if (mem::eq(w, lit("--results"))) {
      o->results = 1;
    } else if (mem::eq(w, lit("--faithful"))) {
      o->faithful = 1;
    } else {
      // Takes mistyped options too: "-O2", "--regs=11" and an unknown "--word" all land here as
      // typed, so code that reads the positionals must expect words with a leading dash.
      o->positionals[o->positional_count++] = w;
    }
  }
  return true;
}

bool resolve_target(Options* o, ResolvedTarget* out) {
  Bytes name = o->target_name;
  // Comes first because a list with a comma would otherwise fall through to the unknown-target
  // message, which would not explain that one level has to be chosen.
  if (names_several_levels(name)) {
    io::eprint(lit("zarn: `--target "));
    io::eprint(name);
    io::eprint(
        lit("` names several levels, which needs the fat image; build one level with "
            "`--target x86-64-v3` or `--target x86-64-v1`\n"));
    return false;
  }
  for (const config::TargetName& row : config::kTargetNames) {
    if (mem::eq(name, mem::cstr(row.name))) {
      out->kind = row.kind;
      out->wasm = config::is_wasm_target(row.kind);
      // Just the V3 rows write the level. For other names it keeps the value it had, which is zero
      // in a freshly parsed record.
      if (row.level == config::X86Level::V3) o->build_options.x86_level = config::X86Level::V3;
      return true;
    }
  }
  io::eprint(lit("zarn: unknown target `"));
  io::eprint(name);
  io::eprint(lit("`; the targets are "));
  // The count is taken from the table, so the message lists new target names without a change
  // here.
  constexpr uint64_t kNames = sizeof(config::kTargetNames) / sizeof(config::kTargetNames[0]);
  for (uint64_t i = 0; i < kNames; i++) {
    // Puts " and " before the last name and a comma before the ones in between: three names print
    // as "a, b and c".
    if (i > 0) io::eprint(i + 1 == kNames ? lit(" and ") : lit(", "));
    io::eprint(mem::cstr(config::kTargetNames[i].name));
  }
  io::eprint(lit("\n"));
  return false;
}

}  // namespace driver

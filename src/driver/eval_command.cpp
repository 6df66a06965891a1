// The `eval` command: load and collect the program for Windows x86-64, then
// run one function of it in the IR interpreter with argument words from the
// command line. No body is compiled up front; the interpreter checks each
// function when it is first called, so a body with errors is the run's
// fault `compile`, not a phase failure.
#include "driver/eval_command.h"

#include <cstring>

#include "check/fn_ctx.h"
#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/options.h"
#include "driver/pipeline.h"
#include "front/diag.h"
#include "ir/interp_run.h"
#include "runtime/fmt.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace driver {

using mem::Bytes;
using mem::lit;

namespace {

// Argument words of one call: 16 string arguments (pointer and length) or
// 32 plain words.
constexpr uint64_t kMaxArgWords = 32;
constexpr uint64_t kMaxRepeat = 1000;
constexpr uint64_t kMicrosPerSecond = 1000000;

using u128 = unsigned __int128;

// The argument words read from the command line. A string argument takes
// two words: the pointer (tag 1, its text kept at the same index until the
// machine holds a copy) and the length.
struct EvalArgs {
  uint64_t words[kMaxArgWords];
  uint8_t tags[kMaxArgWords];
  Bytes texts[kMaxArgWords];
  uint64_t count;
};

// What an option word sets.
enum class EvalField : uint8_t { stats, time, nan_bits, nan_fault, steps, job_steps, memory, depth, cache, repeat };

// One option. An exact row matches the whole word; a valued row matches a
// prefix and reads the rest as a number in [min, max].
struct EvalOptionRow {
  const char* word;
  bool valued;
  EvalField field;
  uint64_t min;
  uint64_t max;
};

constexpr uint64_t kU32Max = 0xffffffffu;
constexpr uint64_t kU64Max = ~uint64_t{0};

// Tried in this order; a valued word whose number is refused falls through
// to the later rows, and so is refused in the end.
constexpr EvalOptionRow kEvalOptionRows[] = {
    {"--stats", false, EvalField::stats, 0, 0},
    {"--time", false, EvalField::time, 0, 0},
    {"--nan=bits", false, EvalField::nan_bits, 0, 0},
    {"--nan=fault", false, EvalField::nan_fault, 0, 0},
    {"--steps=", true, EvalField::steps, 0, kU64Max},
    {"--job-steps=", true, EvalField::job_steps, 0, kU64Max},
    {"--mem=", true, EvalField::memory, 0, kU64Max},
    {"--depth=", true, EvalField::depth, 0, kU32Max},
    {"--cache=", true, EvalField::cache, 0, kU32Max},
    {"--repeat=", true, EvalField::repeat, 1, kMaxRepeat},
};

void apply_option(EvalOptions* o, EvalField field, uint64_t v) {
  switch (field) {
    case EvalField::stats: o->stats = 1; return;
    case EvalField::time: o->time = 1; return;
    case EvalField::nan_bits: o->limits.nan_fault = 0; return;
    case EvalField::nan_fault: o->limits.nan_fault = 1; return;
    case EvalField::steps: o->limits.steps = v; return;
    case EvalField::job_steps: o->limits.job_steps = v; return;
    case EvalField::memory: o->limits.memory = v; return;
    case EvalField::depth: o->limits.depth = static_cast<uint32_t>(v); return;
    case EvalField::cache: o->limits.cache = static_cast<uint32_t>(v); return;
    case EvalField::repeat: o->repeat = v; return;
  }
}

Bytes tail(Bytes word, uint64_t from) { return Bytes{word.ptr + from, word.len - from}; }

// "zarn: <what>`<word>`" and status 2.
int word_message(Bytes what, Bytes word) {
  io::eprint(what);
  io::eprint(lit("`"));
  io::eprint(word);
  io::eprint(lit("`\n"));
  return 2;
}

int bad_argument(Bytes word) { return word_message(lit("zarn: bad argument "), word); }

// Records one argument word of the call; false when the word is refused.
bool add_argument(Bytes word, EvalArgs* args) {
  if (word.len >= 2 && eval_has_prefix(word, lit("s:"))) {
    if (args->count + 2 > kMaxArgWords) return false;
    uint64_t n = args->count;
    args->texts[n] = tail(word, 2);
    args->words[n] = 0;
    args->tags[n] = 1;
    args->words[n + 1] = word.len - 2;
    args->tags[n + 1] = 0;
    args->count += 2;
    return true;
  }
  if (args->count == kMaxArgWords) return false;
  uint64_t v = 0;
  if (!mem::eq(word, lit("nil")) && !eval_parse_arg(word, &v)) return false;
  args->words[args->count] = v;
  args->tags[args->count] = 0;
  args->count += 1;
  return true;
}

// One output line, written with a single system write: a result line is at
// most 42 bytes, a counter line at most 106.
struct Line {
  uint8_t text[128];
  uint64_t len;
};

void add(Line* line, Bytes s) {
  std::memcpy(line->text + line->len, s.ptr, s.len);
  line->len += s.len;
}

void add_hex(Line* line, uint64_t v) {
  uint8_t buf[fmt::HEX_DIGITS];
  add(line, lit("0x"));
  add(line, fmt::hex(v, buf));
}

void add_dec(Line* line, Bytes label, uint64_t v) {
  uint8_t buf[fmt::DEC_DIGITS];
  add(line, label);
  add(line, fmt::dec(v, buf));
}

void print_line(Line* line) {
  add(line, lit("\n"));
  io::print(Bytes{line->text, line->len});
}

// "ok bytes " and two lower-case digits per byte, written in chunks so a
// long slice needs no buffer of its size.
void print_bytes_line(Bytes b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  constexpr uint64_t kChunk = 256;
  uint8_t text[2 * kChunk];
  io::print(lit("ok bytes "));
  for (uint64_t i = 0; i < b.len; i += kChunk) {
    uint64_t n = b.len - i < kChunk ? b.len - i : kChunk;
    for (uint64_t k = 0; k < n; k++) {
      text[2 * k] = static_cast<uint8_t>(kDigits[b.ptr[i + k] >> 4]);
      text[2 * k + 1] = static_cast<uint8_t>(kDigits[b.ptr[i + k] & 15]);
    }
    io::print(Bytes{text, 2 * n});
  }
  io::print(lit("\n"));
}

// "time <us> us, <steps> steps, <rate> steps/s" on standard error. The
// products go through 128 bits: total steps x ticks per second passes 2^64
// after some 1.8 x 10^12 steps at a 10 MHz clock.
void print_time(uint64_t elapsed, uint64_t total_steps) {
  uint64_t e = elapsed == 0 ? 1 : elapsed;
  uint64_t f = os::ticks_per_second();
  if (f == 0) f = 1;
  uint64_t micros = static_cast<uint64_t>(u128{e} * kMicrosPerSecond / f);
  uint64_t rate = static_cast<uint64_t>(u128{total_steps} * f / e);
  uint8_t buf[fmt::DEC_DIGITS];
  io::eprint(lit("time "));
  io::eprint(fmt::dec(micros, buf));
  io::eprint(lit(" us, "));
  io::eprint(fmt::dec(total_steps, buf));
  io::eprint(lit(" steps, "));
  io::eprint(fmt::dec(rate, buf));
  io::eprint(lit(" steps/s\n"));
}

// Opens the machine, copies the string arguments into it and makes the
// runs. The status of the last run, or 2 when memory ran out first.
int run_function(sema::CompileState* copy, sema::FnIndex fn, EvalArgs* args, const EvalOptions* o) {
  ir::InterpMachine machine;
  std::memset(static_cast<void*>(&machine), 0, sizeof machine);
  ir::InterpLimits limits = o->limits;
  if (!ir::interp_open(&machine, copy, &limits)) {
    ir::interp_close(&machine);
    return out_of_memory();
  }
  // Strings are copied once for all runs.
  for (uint64_t i = 0; i < args->count; i++) {
    if (args->tags[i] == 0) continue;
    uint64_t word = ir::interp_put_string(&machine, args->texts[i]);
    if (word == 0) {
      ir::interp_close(&machine);
      return out_of_memory();
    }
    args->words[i] = word;
  }
  ir::InterpResult result{};
  uint64_t total_steps = 0;
  uint64_t start = os::ticks();
  for (uint64_t run = 0; run < o->repeat; run++) {
    ir::interp_call(&machine, fn, args->words, args->count, args->tags, args->count, &result);
    eval_print_result(&machine, &result, o->stats != 0);
    total_steps += result.steps;
  }
  uint64_t end = os::ticks();
  ir::interp_close(&machine);
  if (o->time) print_time(end - start, total_steps);
  return result.fault != 0 ? 1 : 0;
}

}  // namespace

int cmd_eval(const Options* options, const config::BuildOptions* build_options) {
  sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  state.target = config::TargetKind::WindowsX64;
  state.options = *build_options;
  CommandWriters w{};
  if (!command_writers_init(&w)) return 2;
  int status = load_phase(&state, options->positionals[0], &w.err);
  if (status != 0) return status;
  status = collect_phase(&state, &w.err);
  if (status != 0) return status;
  return eval_command(&state, options->positionals, options->positional_count);
}

int eval_command(sema::CompileState* st, const Bytes* words, uint64_t count) {
  EvalOptions options;
  std::memset(static_cast<void*>(&options), 0, sizeof options);
  ir::interp_limits_eval(&options.limits);
  options.repeat = 1;
  EvalArgs args;
  std::memset(static_cast<void*>(&args), 0, sizeof args);
  Bytes name{nullptr, 0};
  bool has_name = false;
  // Options may stand anywhere after the source; the first other word is
  // the function's name, whatever it looks like.
  for (uint64_t i = 1; i < count; i++) {
    Bytes word = words[i];
    if (word.len >= 2 && eval_has_prefix(word, lit("--"))) {
      if (!eval_parse_option(word, &options)) return eval_usage();
    } else if (!has_name) {
      name = word;
      has_name = true;
    } else if (!add_argument(word, &args)) {
      return bad_argument(word);
    }
  }
  if (!has_name) return eval_usage();

  sema::CompileState copy;
  check::private_state_copy(&copy, st);
  sema::FnIndex fn = sema::kNoFn;
  if (!eval_find_function(&copy, name, &fn)) return word_message(lit("zarn: no function "), name);
  return run_function(&copy, fn, &args, &options);
}

bool eval_parse_option(Bytes word, EvalOptions* options) {
  for (const EvalOptionRow& row : kEvalOptionRows) {
    Bytes key = mem::cstr(row.word);
    if (!row.valued) {
      if (mem::eq(word, key)) {
        apply_option(options, row.field, 0);
        return true;
      }
      continue;
    }
    uint64_t v = 0;
    if (!eval_has_prefix(word, key) || !eval_parse_u64(tail(word, key.len), &v)) continue;
    if (v < row.min || v > row.max) continue;
    apply_option(options, row.field, v);
    return true;
  }
  return false;
}

bool eval_parse_arg(Bytes word, uint64_t* value) {
  if (mem::eq(word, lit("true"))) {
    *value = 1;
    return true;
  }
  if (mem::eq(word, lit("false"))) {
    *value = 0;
    return true;
  }
  if (word.len >= 2 && word.ptr[0] == '-') {
    uint64_t magnitude = 0;
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (!eval_parse_u64(tail(word, 1), &magnitude) || magnitude > kMinMagnitude) return false;
    *value = 0 - magnitude;
    return true;
  }
  return eval_parse_u64(word, value);
}

bool eval_parse_u64(Bytes text, uint64_t* value) {
  if (text.len == 0) return false;
  uint64_t base = 10;
  uint64_t i = 0;
  if (text.len > 2 && text.ptr[0] == '0' && text.ptr[1] == 'x') {
    base = 16;
    i = 2;
  }
  uint64_t v = 0;
  for (; i < text.len; i++) {
    uint64_t d = eval_hex_digit(text.ptr[i]);
    if (d >= base) return false;
    if (v > (kU64Max - d) / base) return false;
    v = v * base + d;
  }
  *value = v;
  return true;
}

uint32_t eval_hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0xffffffffu;
}

bool eval_has_prefix(Bytes word, Bytes prefix) {
  return word.len >= prefix.len && std::memcmp(word.ptr, prefix.ptr, prefix.len) == 0;
}

bool eval_find_function(const sema::CompileState* st, Bytes name, sema::FnIndex* fn) {
  const sema::FnTable* fns = &st->decls.fns;
  for (uint64_t i = 0; i < fns->count; i++) {
    if (fns->imported[i]) continue;
    front::FileIndex file = fns->module[i];
    Bytes fn_name = front::module_token_text(st, file, front::decl_name_token(st, file, fns->node[i]));
    bool match = mem::eq(name, fn_name);
    if (!match) {
      // <module>.<name>: the name must be the word's tail after one dot.
      Bytes module = mem::base_name(st->file_view.ptr[file].path);
      match = name.len == module.len + 1 + fn_name.len && eval_has_prefix(name, module) &&
              name.ptr[module.len] == '.' && mem::eq(tail(name, module.len + 1), fn_name);
    }
    if (match) {
      *fn = static_cast<sema::FnIndex>(i);
      return true;
    }
  }
  return false;
}

void eval_print_result(ir::InterpMachine* m, const ir::InterpResult* r, bool stats) {
  Line line{};
  if (r->fault != 0) {
    add(&line, lit("fault "));
    add(&line, ir::interp_fault_name(r->fault));
    print_line(&line);
  } else if (r->words == 0) {
    add(&line, lit("ok"));
    print_line(&line);
  } else if (r->words == 2 && r->bytes) {
    Bytes b{nullptr, 0};
    if (ir::interp_result_bytes(m, r, &b)) {
      print_bytes_line(b);
    } else {
      add(&line, lit("ok bytes?"));
      print_line(&line);
    }
  } else {
    add(&line, lit("ok "));
    add_hex(&line, r->word0);
    if (r->words == 2) {
      add(&line, lit(" "));
      add_hex(&line, r->word1);
    }
    print_line(&line);
  }
  if (!stats) return;
  Line counters{};
  add_dec(&counters, lit("steps "), r->steps);
  add_dec(&counters, lit(" calls "), r->calls);
  add_dec(&counters, lit(" hits "), r->memo_hits);
  add_dec(&counters, lit(" depth "), r->max_depth);
  print_line(&counters);
}

int eval_usage() {
  io::eprint(lit("usage: zarn1 eval <file.zr> <function> [args...] [--steps=N] [--job-steps=N] "
                 "[--mem=N] [--depth=N] [--cache=N] [--repeat=N] [--nan=bits|fault] [--stats] "
                 "[--time]\n"));
  return 2;
}

}  // namespace driver

// Recognition of the listing forms, which main hands to the listing tools
// before any option parsing, and the options, checks and messages of the
// listing commands.
#include "config/build_options.h"
#include "driver/commands.h"
#include "driver/listing_options.h"
#include "driver/options.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace driver {

using mem::Bytes;
using mem::lit;

namespace {

// The value of --max-pages that all ones would take: all ones means "not
// given".
constexpr uint64_t kLargestPageCount = config::kMaxPagesNotGiven - 1;
// WebAssembly pages are 64 KiB, so 65536 of them cover the whole 32-bit address space of 4 GiB.
constexpr uint64_t kWasm32MaxPages = 65536;
// 2^48 pages of 2^16 bytes reach 2^64 bytes, the whole 64-bit address space.
constexpr uint64_t kWasm64MaxPages = 1ull << 48;

// `b` must hold at least one byte, or the length would wrap around. The one caller passes words
// that start with "-O", so "-O1" becomes "O1".
Bytes without_first_byte(Bytes b) { return Bytes{b.ptr + 1, b.len - 1}; }

bool starts_with(Bytes b, Bytes prefix) {
  // The length is compared first so that the slice of `prefix.len` bytes cannot run past the end
  // of a shorter `b`.
  return b.len >= prefix.len && mem::eq(Bytes{b.ptr, prefix.len}, prefix);
}

// Prints "zarn: <message>\n" and answers 1.
int listing_fail(Bytes message) {
  listing_error(message, Bytes{nullptr, 0}, Bytes{nullptr, 0});
  return 1;
}

// `--lib` on a native ISA: its listing would be of an object file.
int refuse_native_lib_listing(Bytes isa) {
  // The caller has already ruled out wasm32 and wasm64. aarch64 gets the ELF wording and the
  // x86-64 names get COFF, the same split that listing_os_name makes between linux and windows.
  Bytes kind = mem::eq(isa, lit("aarch64")) ? lit("an ELF") : lit("a COFF");
  io::eprint(lit("zarn: `--asm` cannot list `--lib` on target "));
  io::eprint(isa);
  io::eprint(lit(": the library is "));
  io::eprint(kind);
  io::eprint(lit(" object and its listing is not available yet; `--asm --lib` lists wasm32 and wasm64\n"));
  return 1;
}

// What an option row of `build --asm` does.
enum class ListingArg : uint8_t {
  Asm,
  NoInline,
  NoCtfe,
  Coverage,
  Tree,
  Plain,
  Stream,
  Isa,
  Threads,
  Output,
  Lib,
  ImportMemory,
  SharedMemory,
  MaxPages,
  Host,
  Results,
};

// Several spellings may share one `arg`, as --isa and --target do. Both then write the same field
// and the later one on the command line wins.
struct ListingArgRow {
  const char* text;
  ListingArg arg;
};

// Compared whole and exactly, top to bottom.
constexpr ListingArgRow kListingArgRows[] = {
    {"--asm", ListingArg::Asm},
    {"--no-inline", ListingArg::NoInline},
    {"--no-ctfe", ListingArg::NoCtfe},
    {"--coverage", ListingArg::Coverage},
    {"--tree", ListingArg::Tree},
    {"--plain", ListingArg::Plain},
    {"--stream", ListingArg::Stream},
    {"--isa", ListingArg::Isa},
    {"--target", ListingArg::Isa},
    {"-j", ListingArg::Threads},
    {"-o", ListingArg::Output},
    {"--lib", ListingArg::Lib},
    {"--import-memory", ListingArg::ImportMemory},
    {"--shared-memory", ListingArg::SharedMemory},
    {"--max-pages", ListingArg::MaxPages},
    {"--host", ListingArg::Host},
    {"--results", ListingArg::Results},
};

// Decides whether parse_listing_options consumes the next argument as well. The switch names each
// enumerator and has no default, so a compiler can warn when a new one is left out.
bool takes_value(ListingArg a) {
  switch (a) {
    case ListingArg::Stream:
    case ListingArg::Isa:
    case ListingArg::Threads:
    case ListingArg::MaxPages:
    case ListingArg::Host: return true;
    case ListingArg::Asm:
    case ListingArg::NoInline:
    case ListingArg::NoCtfe:
    case ListingArg::Coverage:
    case ListingArg::Tree:
    case ListingArg::Plain:
    // -o counts as valueless because apply_listing_arg refuses it anyway. A trailing -o thus gets
    // its own message instead of the usage text.
    case ListingArg::Output:
    case ListingArg::Lib:
    case ListingArg::ImportMemory:
    case ListingArg::SharedMemory:
    case ListingArg::Results: return false;
  }
  return false;
}

// Applies one row; false after its message or the usage text.
bool apply_listing_arg(ListingOptions* o, ListingArg a, Bytes value) {
  switch (a) {
    // Nothing to record: this word is what made is_listing_command choose the listing form.
    case ListingArg::Asm: return true;
    case ListingArg::NoInline: o->inline_calls = 0; return true;
    case ListingArg::NoCtfe: o->ctfe = 0; return true;
    case ListingArg::Coverage: o->coverage = 1; return true;
    case ListingArg::Tree: o->tree = 1; return true;
    case ListingArg::Plain: o->plain = 1; return true;
    case ListingArg::Stream:
      o->stream = value;
      o->stream_given = 1;
      return true;
    case ListingArg::Isa: o->isa = value; return true;
    case ListingArg::Threads: return true;
    case ListingArg::Output:
      io::eprint(lit("zarn: -o cannot be used with --asm, the listing goes to standard output\n"));
      return false;
    case ListingArg::Lib: o->lib = 1; return true;
    case ListingArg::ImportMemory: o->import_memory = 1; return true;
    case ListingArg::SharedMemory: o->shared_memory = 1; return true;
    case ListingArg::MaxPages:
      // parse_count stores 0 when it refuses the text, so after a failure `max_pages` no longer
      // holds its default and the record must not be used.
      if (!parse_listing_count(value, &o->max_pages)) {
        listing_usage();
        return false;
      }
      // Keeps a typed 18446744073709551615 from reading as "not given". It becomes
      // 18446744073709551614, which check_listing_options still sees as a given value and can
      // refuse as out of range.
      if (o->max_pages == config::kMaxPagesNotGiven) o->max_pages = kLargestPageCount;
      return true;
    case ListingArg::Host:
      // The flag is set here and reported later by check_listing_options, so parsing goes on and
      // an earlier failure in the remaining words is printed first.
      if (o->host_given) o->host_twice = 1;
      o->host_path = value;
      o->host_given = 1;
      return true;
    case ListingArg::Results:
      io::eprint(lit("zarn: `--results` applies to `build` only\n"));
      return false;
  }
  return false;
}

// One argument that matched no row; false after its message or the usage
// text.
bool apply_listing_word(ListingOptions* o, Bytes arg) {
  if (arg.len >= 2 && starts_with(arg, lit("-O"))) {
    o->level = without_first_byte(arg);
    // The slice keeps its "O", and no instruction set name in the table starts with one, so just
    // levels can match. A bare "-O" leaves "O", which is no table word and is refused. Whether the
    // chosen target has the level is checked after the loop, since --isa may come later.
    if (isa_table_has_word(o->level)) return true;
    listing_error(lit("unknown optimization level `"), arg, lit("`"));
    return false;
  }
  // Reached for anything else with a leading dash, a lone "-" included, so such a word cannot
  // become the source path.
  if (starts_with(arg, lit("-"))) {
    listing_error(lit("unknown option `"), arg, lit("`"));
    return false;
  }
  if (o->source_given) {
    listing_usage();
    return false;
  }
  o->source = arg;
  o->source_given = 1;
  return true;
}

// The checks after the last argument, in their order.
bool check_parsed_listing_options(ListingOptions* o) {
  // Must come before the table lookup, because the table has no x86-64-v1 line. It also lets that
  // name pass the exact x86-64 comparison for --coverage below.
  if (mem::eq(o->isa, lit("x86-64-v1"))) o->isa = lit("x86-64");
  if ((o->plain || o->stream_given) && !o->tree) {
    listing_fail(lit("--plain and --stream need --tree"));
    return false;
  }
  Bytes levels{};
  // On success `levels` is the tail of the table line, such as " O0 O1" for aarch64 or " O0" for
  // wasm32.
  if (!isa_levels(o->isa, &levels)) {
    listing_error(lit("unknown target `"), o->isa, lit("`"));
    return false;
  }
  // With `--isa wasm32 -O1` the tail is " O0", so O1 is not found and the target is named in the
  // message. The default O0 stands on each table line, so it passes for any listed target.
  if (!line_has_word(levels, o->level)) {
    io::eprint(lit("zarn: target `"));
    io::eprint(o->isa);
    io::eprint(lit("` has no optimization level `"));
    io::eprint(o->level);
    io::eprint(lit("`\n"));
    return false;
  }
  if (check_listing_options(o) != 0) return false;
  // The comparison is exact, so x86-64-v3 is refused here too.
  if (o->coverage && !mem::eq(o->isa, lit("x86-64"))) {
    listing_error(lit("`--coverage` is not supported on target "), o->isa, lit(" yet"));
    return false;
  }
  if (o->coverage && !mem::eq(o->level, lit("O0"))) {
    listing_error(lit("`--coverage` does not support `-"), o->level, lit("` yet"));
    return false;
  }
  return true;
}

}  // namespace

bool is_listing_command() {
  uint64_t n = os::arg_count();
  if (n < 2) return false;
  Bytes command = os::arg(1);
  // The count of 3 includes the program name, so `zarn --isa list extra` is not a listing form.
  if (n == 3 && mem::eq(command, lit("--isa")) && mem::eq(os::arg(2), lit("list"))) return true;
  if (mem::eq(command, lit("dis-x64")) || mem::eq(command, lit("dis-wasm"))) return true;
  if (!mem::eq(command, lit("build"))) return false;
  for (uint64_t i = 2; i < n; i++) {
    // The position of --asm does not matter: every argument after the command word is compared.
    if (mem::eq(os::arg(i), lit("--asm"))) return true;
  }
  return false;
}

// Relies on is_listing_command having answered true. It tests the command word alone, and whatever
// is not one of the first three forms is run as `build --asm`.
int cmd_listing() {
  Bytes command = os::arg(1);
  if (mem::eq(command, lit("--isa"))) {
    io::print(lit(kIsaTable));
    return 0;
  }
  if (mem::eq(command, lit("dis-x64"))) return cmd_dis_x64();
  if (mem::eq(command, lit("dis-wasm"))) return cmd_dis_wasm();
  return cmd_build_asm();
}

void listing_usage() {
  io::eprint(
      lit("usage: zarn build --asm [--tree] [--isa <target>] [-O<level>] [--lib --import-memory [--shared-memory] "
          "[--max-pages <n>] [--host <profile>]] [<file.zr>]\n"
          "       zarn --isa list\n"));
}

// Takes three pieces so that a caller can put an argument between quotes without joining strings
// in memory.
void listing_error(Bytes a, Bytes b, Bytes c) {
  io::eprint(lit("zarn: "));
  io::eprint(a);
  io::eprint(b);
  io::eprint(c);
  io::eprint(lit("\n"));
}

bool parse_listing_options(ListingOptions* o) {
  *o = ListingOptions{};
  // Defaults come after the reset to zero and before the loop, so a given option overwrites its
  // default and a repeated one keeps the last value.
  o->isa = lit("x86-64");
  o->level = lit("O0");
  o->source = lit("main.zr");
  o->inline_calls = 1;
  o->ctfe = 1;
  o->stream = lit("main.zrtree");
  o->max_pages = config::kMaxPagesNotGiven;
  uint64_t n = os::arg_count();
  for (uint64_t i = 2; i < n; i++) {
    Bytes arg = os::arg(i);
    const ListingArgRow* row = nullptr;
    for (const ListingArgRow& r : kListingArgRows) {
      // Whole-word comparison means `--isa=wasm32` matches no row; it goes to apply_listing_word
      // and is refused as an unknown option.
      if (mem::eq(arg, mem::cstr(r.text))) {
        row = &r;
        break;
      }
    }
    if (row == nullptr) {
      if (!apply_listing_word(o, arg)) return false;
      continue;
    }
    Bytes value{nullptr, 0};
    if (takes_value(row->arg)) {
      if (i + 1 >= n) {
        listing_usage();
        return false;
      }
      // The next word is taken whatever it looks like: in `--stream --tree` the path becomes
      // "--tree" and the tree flag stays clear.
      value = os::arg(++i);
    }
    if (!apply_listing_arg(o, row->arg, value)) return false;
  }
  // Checking after the last word makes the order of options irrelevant, so `--plain --tree` is as
  // good as `--tree --plain`.
  return check_parsed_listing_options(o);
}

int check_listing_options(const ListingOptions* o) {
  // `isa` has been found in the table by the time check_parsed_listing_options calls this, so a
  // false value means either no --lib or a native target.
  bool wasm_lib = o->lib && is_wasm_isa(o->isa);
  bool memory_options = o->import_memory || o->shared_memory || o->max_pages != config::kMaxPagesNotGiven;
  if (o->host_twice) return listing_fail(lit("`--host` is given twice"));
  if (o->host_given && !wasm_lib) return listing_fail(lit("`--host` applies to `--lib` on wasm32 and wasm64 only"));
  if (!wasm_lib) {
    if (memory_options) {
      return listing_fail(
          lit("`--import-memory`, `--shared-memory` and `--max-pages` apply to `--lib` on wasm32 and wasm64 only"));
    }
    // Native --lib is refused here, after the option checks, so a misplaced memory option is
    // reported first.
    return o->lib ? refuse_native_lib_listing(o->isa) : 0;
  }
  if (!o->import_memory) return listing_fail(lit("`--lib` on wasm needs `--import-memory`; the engine owns the memory"));
  if (o->max_pages != config::kMaxPagesNotGiven) {
    // Just the upper bound needs a test, since parse_count refuses 0. 65536 passes and 65537
    // fails.
    if (mem::eq(o->isa, lit("wasm32")) && o->max_pages > kWasm32MaxPages) {
      return listing_fail(lit("`--max-pages` takes a number from 1 to 65536 on wasm32"));
    }
    if (mem::eq(o->isa, lit("wasm64")) && o->max_pages > kWasm64MaxPages) {
      return listing_fail(lit("`--max-pages` takes a number from 1 to 281474976710656 on wasm64"));
    }
  }
  return 0;
}

// The first table line is 12 bytes long, so from cursor 0 it returns bytes 0 to 11 and leaves the
// cursor at 13. After the last line the cursor equals the table length, which ends the callers'
// loops.
Bytes next_table_line(Bytes table, uint64_t* cursor) {
  uint64_t start = *cursor;
  uint64_t end = start;
  while (end < table.len && table.ptr[end] != '\n') end++;
  *cursor = end < table.len ? end + 1 : end;
  return Bytes{table.ptr + start, end - start};
}

uint64_t find_space(Bytes line, uint64_t at) {
  while (at < line.len && line.ptr[at] != ' ') at++;
  return at;
}

// For " O0 O1" the words are the empty one at 0, "O0" at 1 and "O1" at 4. The step past the blank
// then leaves `i` at 7, beyond the length of 6, and the loop stops.
bool line_has_word(Bytes line, Bytes text) {
  uint64_t i = 0;
  while (i < line.len) {
    uint64_t end = find_space(line, i);
    if (mem::eq(Bytes{line.ptr + i, end - i}, text)) return true;
    i = end + 1;
  }
  return false;
}

bool isa_levels(Bytes isa, Bytes* rest) {
  Bytes table = lit(kIsaTable);
  uint64_t cursor = 0;
  while (cursor < table.len) {
    Bytes line = next_table_line(table, &cursor);
    uint64_t end = find_space(line, 0);
    // The whole name up to the first blank is compared, so "x86-64" does not match the x86-64-v3
    // line.
    if (mem::eq(Bytes{line.ptr, end}, isa)) {
      *rest = Bytes{line.ptr + end, line.len - end};
      return true;
    }
  }
  *rest = Bytes{nullptr, 0};
  return false;
}

// Instruction set names count as words here as well, so a caller looking for a level must pass
// text that cannot be a name.
bool isa_table_has_word(Bytes text) {
  Bytes table = lit(kIsaTable);
  uint64_t cursor = 0;
  while (cursor < table.len) {
    if (line_has_word(next_table_line(table, &cursor), text)) return true;
  }
  return false;
}

bool is_wasm_isa(Bytes isa) { return mem::eq(isa, lit("wasm32")) || mem::eq(isa, lit("wasm64")); }

Bytes listing_os_name(Bytes isa) {
  if (is_wasm_isa(isa)) return lit("none");
  if (mem::eq(isa, lit("aarch64"))) return lit("linux");
  return lit("windows");
}

// The same numbers as the ordinary options' counts.
bool parse_listing_count(Bytes text, uint64_t* value) { return parse_count(text, value); }

}  // namespace driver

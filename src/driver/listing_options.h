// The front end of the listing forms (`--isa list`, `dis-x64`, `dis-wasm`,
// `build ... --asm`): the table of listable instruction sets, the options of
// `build --asm` and their checks, and the messages and usage text the
// listing commands share. Every message goes to standard error; a failed
// parse or check ends the command with status 2 and nothing on standard
// output.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace driver {

// One line per listable instruction set: its name, then its optimisation
// levels (63 bytes).
inline constexpr char kIsaTable[] = "x86-64 O0 O1\nx86-64-v3 O0 O1\naarch64 O0 O1\nwasm32 O0\nwasm64 O0\n";
static_assert(sizeof kIsaTable - 1 == 63);

// The options of `build --asm`, filled by parse_listing_options. Text
// slices point into the command-line arguments.
struct ListingOptions {
  // --isa or --target; "x86-64" (x86-64-v1 is read as x86-64).
  mem::Bytes isa;
  // The -O argument without its dash: "O0" or "O1".
  mem::Bytes level;
  // The positional argument; "main.zr".
  mem::Bytes source;
  uint8_t source_given;
  // --no-inline and --no-ctfe clear these.
  uint8_t inline_calls;
  uint8_t ctfe;
  uint8_t tree;
  uint8_t plain;
  // --stream; "main.zrtree".
  mem::Bytes stream;
  uint8_t stream_given;
  uint8_t coverage;
  uint8_t lib;
  uint8_t import_memory;
  uint8_t shared_memory;
  // --max-pages; config::kMaxPagesNotGiven when not given.
  uint64_t max_pages;
  mem::Bytes host_path;
  uint8_t host_given;
  uint8_t host_twice;
};

// Parses the arguments from index 2 on into *o and checks them. False after
// a message or the usage text (the command then ends with status 2).
bool parse_listing_options(ListingOptions* o);

// The consistency checks of --host, --lib and the memory options: 0, or 1
// after printing the first failure.
int check_listing_options(const ListingOptions* o);

// Prints the usage text of the listing commands.
void listing_usage();

// Prints "zarn: " + a + b + c + "\n".
void listing_error(mem::Bytes a, mem::Bytes b, mem::Bytes c);

// The rest of the ISA's table line after its name (" O0 O1"); false when no
// line has that name.
bool isa_levels(mem::Bytes isa, mem::Bytes* rest);
// Whether any word of any table line is `text`.
bool isa_table_has_word(mem::Bytes text);
// Whether some blank-separated word of `line` is `text` (a leading blank
// gives an empty first word).
bool line_has_word(mem::Bytes line, mem::Bytes text);
// The bytes from *cursor to the next newline (or the end); moves the cursor
// past the newline.
mem::Bytes next_table_line(mem::Bytes table, uint64_t* cursor);
// The index of the next blank at or after `at`, or the line length.
uint64_t find_space(mem::Bytes line, uint64_t at);

bool is_wasm_isa(mem::Bytes isa);
// "none" for wasm32 and wasm64, "linux" for aarch64, else "windows".
mem::Bytes listing_os_name(mem::Bytes isa);

// An optional "+" and decimal digits, greater than 0, within 64 bits.
bool parse_listing_count(mem::Bytes text, uint64_t* value);

// The listing commands.
int cmd_build_asm();
int cmd_dis_x64();
int cmd_dis_wasm();

}  // namespace driver

// Recognition of the listing forms, which main hands to the listing tools
// before any option parsing.
#include "driver/commands.h"
#include "runtime/os.h"

namespace driver {

bool is_listing_command() {
  using mem::lit;
  uint64_t n = os::arg_count();
  if (n < 2) return false;
  mem::Bytes command = os::arg(1);
  if (n == 3 && mem::eq(command, lit("--isa")) && mem::eq(os::arg(2), lit("list"))) return true;
  if (mem::eq(command, lit("dis-x64")) || mem::eq(command, lit("dis-wasm"))) return true;
  if (!mem::eq(command, lit("build"))) return false;
  for (uint64_t i = 2; i < n; i++) {
    if (mem::eq(os::arg(i), lit("--asm"))) return true;
  }
  return false;
}

}  // namespace driver

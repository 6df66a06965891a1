/*
 * Looks up a relocation kind's tail through cases generated from the kinds table.
 */
#include "native/code_reloc.h"

namespace native {

uint32_t code_reloc_tail(CodeRelocKind kind) {
  switch (kind) {
#define CODE_RELOC(name, number, tail) \
  case CodeRelocKind::name:            \
    return tail;
#include "native/code_reloc_kinds.def"
  }
  return 0;
}

}  // namespace native

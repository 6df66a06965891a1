// The x86-64 emitters (see emit.h).
#include "x64/emit.h"

namespace x64 {

uint32_t code_reloc_tail(CodeRelocKind kind) {
  switch (kind) {
#define CODE_RELOC(name, number, tail) \
  case CodeRelocKind::name:            \
    return tail;
#include "x64/code_reloc_kinds.def"
  }
  return 0;
}

}  // namespace x64

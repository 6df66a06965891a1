#include "native/labels.h"

namespace native {

bool size_label_table(check::IrFunc* f) {
  mem::Buffer* t = &f->label_table;
  if (t->capacity < f->labels && !mem::buffer_reserve<uint32_t>(t, f->labels - t->length)) return false;
  t->length = f->labels;
  for (uint32_t& pos : mem::items<uint32_t>(*t)) pos = 0;
  return true;
}

}  // namespace native

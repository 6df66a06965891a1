#include "ir/image.h"

#include <cstring>

namespace ir {

void image_free(Image* image) {
  mem::buffer_release(&image->code);
  mem::buffer_release(&image->rodata);
  mem::buffer_release(&image->relocs);
  mem::buffer_release(&image->line_marks);
  mem::buffer_release(&image->ctfe_report);
  mem::buffer_release(&image->listing_text);
  mem::buffer_release(&image->counter_owners);
  mem::buffer_release(&image->counter_points);
  mem::release(&image->tables);
  // The table pointers point into the released arena.
  std::memset(image, 0, sizeof *image);
}

}  // namespace ir

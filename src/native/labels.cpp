#include "native/labels.h"

namespace native {

namespace {

// A Buffer's region is whole 4 KiB pages whatever its capacity, so growing
// a table by doubling from a small first capacity maps a new page (and
// unmaps the old one) several times within its first page. A growth here
// takes at least a page of entries; the context keeps the table for the
// functions after.
constexpr uint64_t kPageBytes = 4096;

bool reserve_page_multiple(mem::Buffer* b, uint64_t elem, uint64_t want) {
  if (b->capacity >= want) return true;
  if (want < kPageBytes / elem) want = kPageBytes / elem;
  return mem::buffer_reserve(b, elem, want - b->length);
}

}  // namespace

bool size_label_table(check::IrFunc* f) {
  mem::Buffer* t = &f->label_table;
  if (!reserve_page_multiple(t, sizeof(uint32_t), f->labels)) return false;
  t->length = f->labels;
  for (uint32_t& pos : mem::items<uint32_t>(*t)) pos = 0;
  return true;
}

bool reserve_fixups(check::IrFunc* f, uint64_t words) {
  return reserve_page_multiple(&f->fixups, sizeof(uint32_t), f->fixups.length + words);
}

}  // namespace native

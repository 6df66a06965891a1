// Input files taken by mapping instead of reading: the bytes of a large
// input stay in the page cache and are mapped into the caller's arena, so
// that nothing is copied and no fresh memory has to be zeroed for them.
#pragma once

#include "runtime/mem.h"
#include "runtime/os.h"

namespace os {

// Places the whole open file at the start of the arena's free room, which
// must be empty (`used` 0) and hold at least its size, and always closes
// the file. The file is mapped read-only (the bytes must not be written),
// its pages read in at once; when the mapping is refused, or the size reads
// as 0, the file is read into the arena as read_open does. The arena's
// release unmaps it. False as read_open fails, data then empty.
bool map_open(File* f, mem::Arena* a, mem::Bytes* data);

}  // namespace os

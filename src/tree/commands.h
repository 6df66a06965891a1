// The tree tools' side of the commands: the writing half of `tree` (the
// clean build as one tree stream on standard output) and the report of a
// stream that does not decode. The command handlers themselves are the
// driver's (driver/tree_commands.cpp).
#pragma once

#include <cstdint>

#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "tree/stream_reader.h"

namespace tree {

// One line "<name>: error: <text> (`<kind>`, slot `<slot>`, found `<kind>`)
// at byte <offset> [node <id>]", the optional parts only where they apply;
// flushes the writer.
void print_stream_error(mem::Bytes name, const TreeStreamError* error, bufio::Writer* w);

// Writes the root and every file not from the embedded library as one tree
// stream to standard output and keeps each file's token map (node ids) in
// its SourceFile. Only for a clean build. 0, or 2 after its message
// ("zarn: out of memory", a naming clash of the prelude, or a file the
// stream's reader would refuse); nothing reaches standard output then.
int write_build_stream(sema::CompileState* st);

// With a prelude: false when the prelude's stream name (left in *a) is also
// the stream name of another file of the build (embedded files aside), or
// when memory ran out (*oom set).
bool check_stream_names(const sema::CompileState* st, mem::Buffer* a, mem::Buffer* b, bool* oom);

// A build from the tree stream in `bytes`: decodes and validates it, prints
// every file back in faithful mode into a StreamFileTable and loads the
// build from that table (sema::load_stream_build). `bytes_arena` holds the
// bytes read in, not a file mapped there (os::map_open), or it is empty: it
// is released once every file is printed (the table copies the names, and
// its pages go to the load's first arena), or when the stream is refused. A refused stream is reported under `name` through `w`.
// *initialised as load_stream_build sets it. 0 clean, 1 a refused stream or
// load diagnostics (printed), 2 after "zarn: out of memory".
int load_tree_stream(sema::CompileState* st, mem::Bytes bytes, mem::Arena* bytes_arena, mem::Bytes name,
                     bufio::Writer* w, bool node_marks, bool* initialised);

}  // namespace tree

// The tree stream reader: a stream held in memory decoded into one TreeFile
// per file record, every rule of the format checked (the rules about the
// trees themselves by validate_tree, tree/validator.h), child references
// resolved to node indexes and token positions rebuilt from the spans. On
// the first broken rule it records one TreeStreamError, releases all it
// built and fails. The stream is untrusted input: every count is checked
// against the bytes left before anything is reserved.
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "tree/tree_file.h"

namespace tree {

enum class StreamErrorCode : uint32_t {
  None = 0,
#define STREAM_ERROR(name, code, text) name = code,
#include "tree/stream_errors.def"
};

// Limits of the format.
inline constexpr uint64_t kMaxStreamBytes = 0x10000000;
inline constexpr uint64_t kMaxStreamFiles = 256;
inline constexpr uint64_t kMaxFileNameBytes = 4096;
inline constexpr uint64_t kMaxFileNodes = 0x400000;
inline constexpr uint64_t kMaxTextBytes = 65536;
inline constexpr uint64_t kMaxChildEntries = 0x100000;
inline constexpr uint64_t kMaxTypeNames = 0x100000;
inline constexpr uint32_t kMaxTreeDepth = 1024;

// The first error of a read; fields 0 when they do not apply.
struct TreeStreamError {
  uint32_t code;
  uint32_t node_id;
  uint32_t kind;
  uint32_t slot;
  uint32_t found_kind;
  uint64_t offset;
};

struct TreeStreamFile {
  // Points into the decoded bytes, which must outlive the stream.
  mem::Bytes name;
  TreeFile tree;
};

struct TreeStream {
  mem::Arena arena;
  uint64_t file_count;
  TreeStreamFile* files;
};

// Decodes and validates the whole stream into a zeroed TreeStream. On
// failure the error holds the first broken rule and the stream is empty.
// The trees' node texts, text lengths and spans stay in the bytes, which
// must outlive the stream (see TreeFile::node_text).
bool read_tree_stream(const uint8_t* bytes, uint64_t length, TreeStream* stream, TreeStreamError* error);

// What a read stores of each tree. Either way it checks the whole stream
// and refuses it with the same first error.
enum class ReadFor : uint8_t {
  // Every field.
  Everything,
  // What a faithful print reads: comments are checked but need not be
  // stored (a tree may then hold no comment lines; a formatted print of it
  // leaves them out).
  FaithfulPrint,
};

// read_tree_stream storing what `what` asks for.
bool read_tree_stream_for(const uint8_t* bytes, uint64_t length, ReadFor what, TreeStream* stream,
                          TreeStreamError* error);

// Releases every file's tree and the stream's arena.
void free_tree_stream(TreeStream* stream);

// The text of an error code ("out of memory" for codes without a row).
mem::Bytes tree_stream_error_text(uint32_t code);

// Records the error unless one is recorded already.
void set_stream_error(TreeStreamError* error, StreamErrorCode code, uint32_t node_id, uint64_t offset);

// Records the error with its kind, slot and found kind unless one is
// recorded already (offset 0: the checks of a decoded tree).
void set_node_error(TreeStreamError* error, StreamErrorCode code, uint32_t node_id, uint32_t kind, uint32_t slot,
                    uint32_t found_kind);

// Every byte a tab, a line feed or 0x20..0x7E.
bool is_printable_text(mem::Bytes s);

// The rule of a stream's file names beyond printable bytes: no backslash or
// colon, and split at '/' no component empty, "." or "..".
bool check_file_name(mem::Bytes name);

}  // namespace tree

// The embedded standard library: the module texts that travel inside the
// compiler (src/std/<group>/<name>.zr, turned into byte arrays at build time
// by src/std/embed.cmake) and the choice of a text for a target and a name.
#pragma once

#include <cstdint>

#include "config/target.h"
#include "runtime/mem.h"

namespace front {

// The groups of texts, in the order std_source tries them. A target family
// with its own text of a module finds it before the common one.
enum class StdGroup : uint8_t {
  // Linux AArch64 alone: the few texts whose numbers differ from the
  // generic Linux ones.
  LinuxArm64,
  Linux,    // Linux x86-64, AArch64, RISC-V 64
  Macos,    // macOS AArch64
  Wasm,     // wasm32, wasm64
  Windows,  // Windows x86-64
  Common,   // every kind; its io, mem and os are the Windows texts
};

// One embedded module text. A group holds each name at most once.
struct EmbeddedText {
  StdGroup group;
  const char* name;  // the module name (not NUL-terminated in use)
  uint32_t name_length;
  const uint8_t* bytes;  // plain ASCII source text
  uint32_t length;
};

// Every embedded text, grouped by group (generated).
extern const EmbeddedText kEmbeddedTexts[];
extern const uint32_t kEmbeddedTextCount;

// The family group of a target.
StdGroup std_family_group(config::TargetKind kind);

// The text of module `name` for a target: the target's own group's text
// (linux-arm64 only), else the family group's, else the common group's; the empty slice when neither holds the
// name. Names compare byte for byte.
mem::Bytes std_source(config::TargetKind kind, mem::Bytes name);

}  // namespace front

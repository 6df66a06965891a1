// ELF64 relocatable objects (ET_REL): a general writer that takes code,
// read-only data, a symbol list and a relocation list for one of three
// machines, and the Linux x86-64 library built on it. The program's own code
// follows the Windows x64 convention; the library object exposes each export
// through a System V entry thunk, calls C functions of other libraries
// through System V call thunks (left undefined for the linker), and carries
// its own stubs for the system calls and kernel32 substitutes the standard
// library uses.
//
// File layout: ELF header, .text at 64, .rodata (when there is read-only
// data) at a multiple of 16, an empty .note.GNU-stack (the stack need not be
// executable), .rela.text (when there are relocations), .symtab, .strtab,
// .shstrtab, then the section headers.
#pragma once

#include <cstdint>

#include "image/library.h"
#include "ir/image.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace image {

enum class ElfObjMachine : uint8_t {
  // e_machine 62, e_flags 0.
  X64 = 0,
  // e_machine 183, e_flags 0.
  Arm64 = 1,
  // e_machine 243, e_flags 4 (the double-float ABI).
  Riscv64 = 2,
};

enum class ElfObjRelocKind : uint32_t {
#define ELFOBJ_RELOC(name, number, x64, arm64, riscv, width) name = number,
#include "image/elf_object_relocs.def"
#undef ELFOBJ_RELOC
};

enum class ElfObjError : uint32_t {
  None = 0,
#define ELFOBJ_ERROR(name, code, text) name = code,
#include "image/elf_object_errors.def"
#undef ELFOBJ_ERROR
};

// A global symbol. A defined one is a function in .text at `value`; an
// undefined one is left to the linker.
struct ElfObjSymbol {
  mem::Bytes name;
  uint64_t value;
  uint64_t size;
  uint8_t defined;
};

// What a relocation names.
enum class ElfObjTarget : uint32_t {
  // A symbol of the list (target = its index).
  Symbol = 0,
  // The start of the read-only data.
  Rodata = 1,
  // A local label (target = its number; RISC-V PCREL_LO12_I).
  Label = 2,
};

// A relocation of the code; the list is sorted by offset.
struct ElfObjReloc {
  uint64_t offset;
  ElfObjRelocKind kind;
  ElfObjTarget target_kind;
  uint64_t target;
  int64_t addend;
};

using ElfObjSymbols = mem::Items<const ElfObjSymbol>;
using ElfObjRelocs = mem::Items<const ElfObjReloc>;

// Where everything lies; zero where absent.
struct ElfObjLayout {
  uint64_t file_size;
  uint64_t section_count;
  // One label per PCREL_HI20 relocation.
  uint64_t label_count;
  uint64_t text_offset;
  uint64_t rodata_offset;
  uint64_t note_offset;
  uint64_t rela_offset;
  uint64_t symtab_offset;
  uint64_t symtab_index;
  // Every .symtab entry: null, section symbols, labels, the list.
  uint64_t symbol_count;
  uint64_t first_global;
  uint64_t strtab_offset;
  uint64_t strtab_size;
  uint64_t shstrtab_offset;
  uint64_t shdr_offset;
};

// The relocation type of a kind on a machine (0: it does not exist there)
// and the width of its field.
uint32_t elfobj_reloc_type(ElfObjMachine machine, ElfObjRelocKind kind);
uint32_t elfobj_reloc_width(ElfObjRelocKind kind);

// Checks the inputs and lays the file out (the layout is zeroed first).
ElfObjError elfobj_layout(ElfObjMachine machine, mem::Bytes code, mem::Bytes rodata, ElfObjSymbols symbols,
                          ElfObjRelocs relocs, ElfObjLayout* layout);

// Lays out, then writes the whole file into `out` (zero-filled first);
// *written = the file size. BufferTooSmall when `out` is smaller; nothing is
// written on any error.
ElfObjError elfobj_write(ElfObjMachine machine, mem::Bytes code, mem::Bytes rodata, ElfObjSymbols symbols,
                         ElfObjRelocs relocs, mem::MutBytes out, uint64_t* written);

// The message of an error; empty for None.
mem::Bytes elfobj_error_text(ElfObjError e);

// The Linux x86-64 library object of the program into *out (emptied first;
// the caller releases it): 0, 1, 2 or kLibraryNotBuilt. The first reports a
// library without exports as an error; the quiet one returns 0 and no bytes
// for it.
int elfobj_write_library(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                         CompileProgramFn compile, mem::Buffer* out);
int elfobj_write_library_quiet(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                               CompileProgramFn compile, mem::Buffer* out);

}  // namespace image

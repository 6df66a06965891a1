// Test tool: compiles a program as `zarn build` would (the same options,
// through the same load, collect and compile phases, but no examples and no
// link) and decodes every function's code with the x86-64 decoder, each
// function on its own and ending exactly at its last byte, as the v3
// scanner reads it. Writes the code buffer to <code.bin> and prints, on
// standard output:
//   f <offset> <size>                   one line per function
//   i <offset> <length> <bad> <text>    one line per decoded instruction
// offsets being those of the code buffer. tests/decode_lengths_test.py
// compares the instruction starts with llvm-objdump's.
//
// usage: x64_decode_lengths <code.bin> [zarn build options] <file.zr>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/command_io.h"
#include "driver/options.h"
#include "driver/pipeline.h"
#include "ir/image.h"
#include "runtime/os.h"
#include "sema/compile_state.h"
#include "x64/decode.h"

namespace {

int usage() {
  std::fputs("usage: x64_decode_lengths <code.bin> [zarn build options] <file.zr>\n", stderr);
  return 2;
}

bool write_code(const char* path, mem::Bytes code) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(code.ptr, 1, code.len, f) == code.len;
  return std::fclose(f) == 0 && ok;
}

void decode_function(x64::X86Decoder* d, mem::Bytes code, uint64_t start, uint64_t size) {
  std::printf("f %llu %llu\n", static_cast<unsigned long long>(start), static_cast<unsigned long long>(size));
  uint64_t at = 0;
  while (at < size) {
    x64::X86Insn insn;
    if (!x64::x86_decode(d, code.ptr + start, size, at, nullptr, &insn)) {
      std::fputs("x64_decode_lengths: out of memory\n", stderr);
      std::exit(2);
    }
    mem::Bytes text = x64::x86_insn_text(d);
    std::printf("i %llu %llu %d %.*s\n", static_cast<unsigned long long>(start + at),
                static_cast<unsigned long long>(insn.length), insn.bad, static_cast<int>(text.len),
                reinterpret_cast<const char*>(text.ptr));
    at += insn.length;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  // The option parser reads arguments 2 onward: the code path stands where
  // the command word would.
  os::init(argc, argv);
  mem::Arena arena{};
  if (!mem::arena_init(&arena, (uint64_t(argc) + 1) * sizeof(mem::Bytes) + 64)) return 2;
  driver::Options o{};
  if (!driver::parse_options(&arena, &o) || o.positional_count != 1) return usage();
  driver::ResolvedTarget target{config::TargetKind::WindowsX64, false};
  if (o.has_target && !driver::resolve_target(&o, &target)) return 2;
  if (target.wasm) return usage();

  static sema::CompileState st;
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  st.target = target.kind;
  st.std_override = config::TargetKind::WindowsX64;
  st.options = o.build_options;
  driver::CommandWriters writers{};
  if (!driver::command_writers_init(&writers)) return 2;
  mem::Bytes source = o.positionals[0];
  int status = driver::load_phase(&st, source, &writers.err);
  if (status == 0) status = driver::collect_phase(&st, &writers.err);
  ir::Image image{};
  sema::FnIndex main_fn = 0;
  bool complete = false;
  if (status == 0) status = driver::compile_native(&st, &image, &writers.err, source, &main_fn, &complete);
  if (status != 0) return status;
  if (!complete) {
    std::fputs("x64_decode_lengths: the program did not compile whole\n", stderr);
    return 1;
  }
  mem::Bytes code = mem::buffer_bytes(&image.code);
  if (!write_code(argv[1], code)) {
    std::fputs("x64_decode_lengths: cannot write the code file\n", stderr);
    return 2;
  }
  x64::X86Decoder d{};
  if (!x64::x86_opcodes_init(&d)) return 2;
  const sema::FnTable* fns = &st.decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (fns->imported[f] || image.dropped[f] || image.code_sizes[f] == 0) continue;
    decode_function(&d, code, uint64_t{image.code_offsets[f]} + ir::kImageHeaderBytes, image.code_sizes[f]);
  }
  x64::x86_opcodes_free(&d);
  ir::image_free(&image);
  return 0;
}

#include "x64/start.h"

namespace x64 {

namespace {

constexpr uint8_t kPlain[kStartStubBytes] = {
    0x48, 0x83, 0xEC, 0x28,              // sub rsp, 40
    0xE8, 0x00, 0x00, 0x00, 0x00,        // call main
    0x89, 0xC1,                          // mov ecx, eax
    0xFF, 0x15, 0x00, 0x00, 0x00, 0x00,  // call [ExitProcess]
    0xCC,                                // int3
};

// vzeroupper before leaving: code at x86-64-v3 may leave the upper halves of
// the YMM registers dirty, which slows any SSE code the exit path runs.
constexpr uint8_t kV3[kStartStubV3Bytes] = {
    0x48, 0x83, 0xEC, 0x28,              // sub rsp, 40
    0xE8, 0x00, 0x00, 0x00, 0x00,        // call main
    0x89, 0xC1,                          // mov ecx, eax
    0xC5, 0xF8, 0x77,                    // vzeroupper
    0xFF, 0x15, 0x00, 0x00, 0x00, 0x00,  // call [ExitProcess]
    0xCC,                                // int3
};

constexpr uint8_t kCoverage[kCoverageStubBytes] = {
    0x48, 0x83, 0xEC, 0x28,                    // sub rsp, 40
    0x48, 0x8D, 0x0D, 0x00, 0x00, 0x00, 0x00,  // lea rcx, [fault]
    0xE8, 0x00, 0x00, 0x00, 0x00,              // call install
    0x48, 0x8D, 0x05, 0x00, 0x00, 0x00, 0x00,  // lea rax, [exit]
    0x48, 0x89, 0x05, 0x00, 0x00, 0x00, 0x00,  // mov [exit slot], rax
    0xE8, 0x00, 0x00, 0x00, 0x00,              // call main
    0x89, 0xC1,                                // mov ecx, eax
    0xFF, 0x15, 0x00, 0x00, 0x00, 0x00,        // call [exit slot]
    0xCC,                                      // int3
};

}  // namespace

mem::Bytes start_stub(const config::BuildOptions* options) {
  switch (options->x86_level) {
    case config::X86Level::V3:
      return mem::Bytes{kV3, sizeof kV3};
    case config::X86Level::V1:
      return mem::Bytes{kPlain, sizeof kPlain};
  }
  return mem::Bytes{kPlain, sizeof kPlain};
}

mem::Bytes coverage_start_stub() { return mem::Bytes{kCoverage, sizeof kCoverage}; }

uint64_t start_stub_import_offset(const config::BuildOptions* options) {
  switch (options->x86_level) {
    case config::X86Level::V3:
      return kStubV3ImportDisp;
    case config::X86Level::V1:
      return kStubImportDisp;
  }
  return kStubImportDisp;
}

}  // namespace x64

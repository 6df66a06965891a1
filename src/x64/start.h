// The x86-64 start stubs: the fixed code at text offset 0 (byte 512 of the
// image's code) that calls `main` and passes its result to the exit import.
// Fields shown as zero in the templates are filled by the image writer at
// the offsets named here. No stub is written for a library; the Linux and
// macOS writers put their own start code over these bytes.
#pragma once

#include <cstdint>

#include "config/build_options.h"
#include "runtime/mem.h"

namespace x64 {

// Plain stub (x86-64-v1): sub rsp,40; call main; mov ecx,eax;
// call [ExitProcess]; int3.
inline constexpr uint32_t kStartStubBytes = 18;
// x86-64-v3: the same with vzeroupper before the import call.
inline constexpr uint32_t kStartStubV3Bytes = 21;
// Coverage (--coverage, any level): installs the coverage runtime's fault
// handler and exit hook before calling main.
inline constexpr uint32_t kCoverageStubBytes = 44;

// Plain and x86-64-v3 stubs: rel32 of the call to main.
inline constexpr uint32_t kStubMainRel32 = 5;
// Plain and x86-64-v3 stubs: the two bytes `mov ecx,eax` (89 C1) that become
// `xor ecx,ecx` (31 C9) when main's result type is nul.
inline constexpr uint32_t kStubResultMove = 9;
// Plain and x86-64-v3 stubs: the ExitProcess import displacement.
inline constexpr uint32_t kStubImportDisp = 13;
inline constexpr uint32_t kStubV3ImportDisp = 16;

// Coverage stub fields: rel32 to the coverage module's `fault`, `install`
// and `exit`, to the exit-pointer slot of the coverage section (section
// start + 48) twice, and to main; the result move.
inline constexpr uint32_t kCoverageStubFaultRel32 = 7;
inline constexpr uint32_t kCoverageStubInstallRel32 = 12;
inline constexpr uint32_t kCoverageStubExitRel32 = 19;
inline constexpr uint32_t kCoverageStubSlotStoreRel32 = 26;
inline constexpr uint32_t kCoverageStubMainRel32 = 31;
inline constexpr uint32_t kCoverageStubResultMove = 35;
inline constexpr uint32_t kCoverageStubSlotCallRel32 = 39;
// Offset of the exit-pointer slot from the start of the coverage section.
inline constexpr uint32_t kCoverageExitSlot = 48;

// The `xor ecx,ecx` that replaces the result move for a nul main.
inline constexpr uint8_t kNulResultMove[2] = {0x31, 0xC9};

// The plain or the x86-64-v3 template, by the x86-64 level of the options.
mem::Bytes start_stub(const config::BuildOptions* options);

// The 44-byte coverage template.
mem::Bytes coverage_start_stub();

// Offset of the ExitProcess import displacement in start_stub: 13, or 16 at
// x86-64-v3 (the PE writer fills it).
uint64_t start_stub_import_offset(const config::BuildOptions* options);

}  // namespace x64

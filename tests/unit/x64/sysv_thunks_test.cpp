// The System V bridge thunks: their bytes for the worked signatures, the
// frame sizes, and both thunks run for real between C functions of the two
// conventions (the compiler's ms_abi attribute gives the Windows x64 side).
#include "x64/sysv_thunks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "sema/types.h"

namespace x64_sysv_thunks_test {
namespace {

using namespace x64;
using sema::TypeId;

constexpr TypeId kBool = sema::kTypeBool, kI8 = sema::kTypeI8, kI16 = sema::kTypeI16, kI32 = sema::kTypeI32,
                 kI64 = sema::kTypeI64, kU8 = sema::kTypeU8, kU16 = sema::kTypeU16, kF32 = sema::kTypeF32,
                 kF64 = sema::kTypeF64;

// Declaration tables holding one function (index 0) with the given
// parameter types; only the columns the thunks read are set.
struct OneFunction {
  // Copying is disabled because decls holds pointers to this object's own members. A copied object
  // would still point at the first one's fields.
  OneFunction(const OneFunction&) = delete;
  OneFunction& operator=(const OneFunction&) = delete;
  explicit OneFunction(std::vector<TypeId> types) : params(std::move(types)) {
    // Each column is a view of one element, the member itself, so values set later are seen
    // through decls. This is why count may be filled in last and why a test can set has_max after
    // construction.
    decls.fns.first_param = {&first, 1};
    decls.fns.param_count = {&count, 1};
    decls.fns.has_max = {&has_max, 1};
    decls.params.type = {params.data(), params.size()};
    decls.params.count = params.size();
    count = static_cast<uint32_t>(params.size());
  }
  sema::DeclTables decls{};
  std::vector<TypeId> params;
  sema::ParamIndex first = 0;
  uint32_t count = 0;
  uint8_t has_max = 0;
};

// Owns a mem::Buffer for the length of a test helper and releases it at the end of the scope.
struct ByteBuffer {
  ByteBuffer() { EXPECT_TRUE(mem::buffer_init(&b, 1, 256)); }
  ~ByteBuffer() { mem::buffer_release(&b); }
  // Copies everything from offset at to the end, which lets a caller skip the padding in front of
  // a thunk.
  std::vector<uint8_t> from(uint64_t at) const {
    mem::Bytes all = mem::buffer_bytes(&b);
    return std::vector<uint8_t>(all.ptr + at, all.ptr + all.len);
  }
  mem::Buffer b{};
};

// Builds an entry thunk that starts at buffer offset at. The zero padding matters because the call
// displacement is worked out from the thunk's position in the buffer, and only the thunk's own
// bytes are returned.
std::vector<uint8_t> entry_thunk(std::vector<TypeId> types, uint64_t at, uint64_t target) {
  OneFunction f(std::move(types));
  ByteBuffer buf;
  for (uint64_t i = 0; i < at; i++) EXPECT_TRUE(mem::buffer_push_byte(&buf.b, 0));
  EXPECT_TRUE(emit_sysv_entry_thunk(&buf.b, &f.decls, 0, target));
  return buf.from(at);
}

// Returns the whole thunk and passes on through rel32_at where the call's displacement field sits.
// The thunk leaves that field zero for the caller to fill.
std::vector<uint8_t> call_thunk(std::vector<TypeId> types, uint64_t* rel32_at) {
  OneFunction f(std::move(types));
  ByteBuffer buf;
  EXPECT_TRUE(emit_sysv_call_thunk(&buf.b, &f.decls, 0, rel32_at));
  return buf.from(0);
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Ten movups stores of xmm6 to xmm15 at [rsp] up to [rsp + 0x90]. A Windows x64 caller expects
// these registers to be preserved, but a System V function may change them. The last two stores
// need a four-byte displacement because 0x80 no longer fits a signed byte.
const std::vector<uint8_t> kSaveArea = {
    0x0F, 0x11, 0x34, 0x24, 0x0F, 0x11, 0x7C, 0x24, 0x10, 0x44, 0x0F, 0x11, 0x44, 0x24, 0x20, 0x44, 0x0F,
    0x11, 0x4C, 0x24, 0x30, 0x44, 0x0F, 0x11, 0x54, 0x24, 0x40, 0x44, 0x0F, 0x11, 0x5C, 0x24, 0x50, 0x44,
    0x0F, 0x11, 0x64, 0x24, 0x60, 0x44, 0x0F, 0x11, 0x6C, 0x24, 0x70, 0x44, 0x0F, 0x11, 0xB4, 0x24, 0x80,
    0x00, 0x00, 0x00, 0x44, 0x0F, 0x11, 0xBC, 0x24, 0x90, 0x00, 0x00, 0x00};

// Derives the matching loads from the stores, since movups differs only in its opcode: 0F 11
// stores and 0F 10 loads. No displacement in kSaveArea forms the pair 0F 11, so the scan changes
// opcodes alone.
std::vector<uint8_t> restore_area() {
  std::vector<uint8_t> v = kSaveArea;
  for (size_t i = 0; i + 1 < v.size(); i++) {
    if (v[i] == 0x0F && v[i + 1] == 0x11) v[i + 1] = 0x10;
  }
  return v;
}

TEST(SysvThunks, EntryThunkBytes) {
  // The stack arguments are stored first, from xmm1 and rcx, because the later register moves
  // overwrite both. The registers then go from last to first: r9 from rdx, r8 from rsi, xmm1 from
  // xmm0, rcx from rdi. The call ends 36 bytes into the thunk at 0x2024, so the displacement is
  // 0x1000 - 0x2024 = -0x1024, stored as DC EF FF FF.
  EXPECT_EQ(entry_thunk({kI64, kF64, kI32, kU8, kF32, kI64}, 0x2000, 0x1000),
            (std::vector<uint8_t>{0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x30, 0xF3, 0x0F, 0x11, 0x4C, 0x24,
                                  0x20, 0x48, 0x89, 0x4C, 0x24, 0x28, 0x49, 0x89, 0xD1, 0x49, 0x89, 0xF0, 0x0F,
                                  0x28, 0xC8, 0x48, 0x89, 0xF9, 0xE8, 0xDC, 0xEF, 0xFF, 0xFF, 0xC9, 0xC3}));
  // Even without parameters the frame keeps the 32 bytes of shadow space that a Windows x64 callee
  // may use. The call ends at offset 13, so the displacement is 0x40 - 0x0D = 0x33.
  EXPECT_EQ(entry_thunk({}, 0, 0x40),
            (std::vector<uint8_t>{0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x20, 0xE8, 0x33, 0, 0, 0, 0xC9, 0xC3}));
  // (f64, i64): rdi to rdx, xmm0 stays.
  EXPECT_EQ(entry_thunk({kF64, kI64}, 0, 0),
            (std::vector<uint8_t>{0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x89, 0xFA, 0xE8, 0xF0,
                                  0xFF, 0xFF, 0xFF, 0xC9, 0xC3}));
}

// The frame is 32 bytes of shadow space plus 8 for each parameter after the fourth, rounded up to
// 16 so that the stack stays aligned at the call. Five parameters need 40 bytes and get 0x30, ten
// need 80 and get 0x50.
TEST(SysvThunks, EntryFrameSizes) {
  struct Row {
    std::vector<TypeId> types;
    uint8_t frame;
  };
  const std::vector<TypeId> six_ints(6, kI64);
  // Six integers and eight floats fill all the System V argument registers, so this signature
  // gives the largest frame in the table.
  std::vector<TypeId> fourteen = six_ints;
  fourteen.insert(fourteen.end(), 8, kF64);
  std::vector<TypeId> ten(fourteen.begin(), fourteen.begin() + 10);
  const Row rows[] = {{{kI64, kI64, kI64, kI64}, 0x20},
                      {{kI64, kI64, kI64, kI64, kF32}, 0x30},
                      {six_ints, 0x30},
                      {ten, 0x50},
                      {fourteen, 0x70}};
  for (const Row& r : rows) {
    std::vector<uint8_t> t = entry_thunk(r.types, 0, 0);
    ASSERT_GE(t.size(), 8u);
    // Byte 7 is the immediate of sub rsp, imm8, after one byte of push rbp, three of mov rbp, rsp
    // and three of the sub's opcode.
    EXPECT_EQ(t[7], r.frame) << r.types.size() << " parameters";
  }
}

TEST(SysvThunks, CallThunkBytes) {
  // The head saves rdi and rsi, which a Windows x64 caller expects to keep but which carry System
  // V arguments. The return address and three pushes make 32 bytes, so subtracting 0xA0 leaves the
  // stack aligned to 16, with room for the ten saved registers.
  const std::vector<uint8_t> head = {0x55, 0x48, 0x89, 0xE5, 0x57, 0x56, 0x48, 0x81, 0xEC, 0xA0, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> tail = {0x48, 0x81, 0xC4, 0xA0, 0x00, 0x00, 0x00, 0x5E, 0x5F, 0x5D, 0xC3};
  uint64_t rel32_at = 0;
  // The moves run from first to last parameter, so rcx is read into rdi before the sixth parameter
  // overwrites it, and xmm1 is read into xmm0 before the fifth does. The stack parameters start at
  // [rbp + 48]: 8 bytes of saved rbp, 8 of return address and 32 of shadow space.
  std::vector<uint8_t> moves = {0x48, 0x89, 0xCF, 0x0F, 0x28, 0xC1, 0x4C, 0x89, 0xC6, 0x41, 0x0F, 0xB6, 0xD1,
                                0xF3, 0x0F, 0x10, 0x4D, 0x30, 0x48, 0x8B, 0x4D, 0x38};
  // The value in eax is the number of vector registers used, 2 here for the f64 and the f32.
  // System V requires it in al for calls to variadic functions.
  std::vector<uint8_t> call = {0xB8, 0x02, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(call_thunk({kI64, kF64, kI32, kU8, kF32, kI64}, &rel32_at),
            concat({head, kSaveArea, moves, call, restore_area(), tail}));
  // The displacement follows five bytes of mov eax, imm32 and one byte of call opcode, hence the
  // 6.
  EXPECT_EQ(rel32_at, head.size() + kSaveArea.size() + moves.size() + 6);
  // (f64, i64): rdx to rdi, xmm0 stays, al = 1.
  EXPECT_EQ(call_thunk({kF64, kI64}, &rel32_at),
            concat({head, kSaveArea, {0x48, 0x89, 0xD7, 0xB8, 0x01, 0, 0, 0, 0xE8, 0, 0, 0, 0}, restore_area(), tail}));
  // A u8 in position 5 by movzx from [rbp + 56]; an i16 in position 1 by
  // movsx from dx.
  std::vector<uint8_t> t = call_thunk({kI64, kI16, kI64, kI64, kI64, kU8}, &rel32_at);
  std::vector<uint8_t> want_moves = {0x48, 0x89, 0xCF, 0x0F, 0xBF, 0xF2, 0x4C, 0x89, 0xC2, 0x4C, 0x89, 0xC9,
                                     0x4C, 0x8B, 0x45, 0x30, 0x44, 0x0F, 0xB6, 0x4D, 0x38};
  // Compares just the argument moves, cutting off the head and the save area in front and ignoring
  // what follows.
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + head.size() + kSaveArea.size(),
                                 t.begin() + head.size() + kSaveArea.size() + want_moves.size()),
            want_moves);
}

TEST(SysvThunks, CountsAndWidening) {
  // Bool and i8 count as integers along with i64, and both float widths share one count. The two
  // counts are compared with separate limits, six integer and eight vector registers.
  OneFunction f({kI64, kF64, kF32, kBool, kI8});
  EXPECT_EQ(count_float_params(&f.decls, 0), 2u);
  EXPECT_EQ(count_int_params(&f.decls, 0), 3u);
  EXPECT_TRUE(fits_sysv_registers(&f.decls, 0));
  OneFunction seven_ints(std::vector<TypeId>(7, kI64));
  OneFunction nine_floats(std::vector<TypeId>(9, kF32));
  OneFunction eight_floats(std::vector<TypeId>(8, kF32));
  EXPECT_FALSE(fits_sysv_registers(&seven_ints.decls, 0));
  EXPECT_FALSE(fits_sysv_registers(&nine_floats.decls, 0));
  EXPECT_TRUE(fits_sysv_registers(&eight_floats.decls, 0));
  // The hidden @max parameter is not a declared one.
  OneFunction m({kI64, kI64, kI64, kI64, kI64, kI64, kI64});
  // With this flag set the last of the seven parameters is left out of the count, so the remaining
  // six still fit.
  m.has_max = 1;
  EXPECT_TRUE(fits_sysv_registers(&m.decls, 0));
  const TypeId types[] = {kBool, kU8, kI8, kU16, kI16, kI32, kI64, kF64};
  // Kind 1 zero-extends a byte, 2 sign-extends a byte, 3 zero-extends 16 bits, 4 sign-extends 16
  // bits, and 0 means a plain move. An i32 needs no widening, since a callee reads just the low
  // half of the register.
  const uint32_t kinds[] = {1, 1, 2, 3, 4, 0, 0, 0};
  for (size_t i = 0; i < std::size(types); i++) EXPECT_EQ(sysv_widen_kind(types[i]), kinds[i]) << types[i];
}

// ---------------------------------------------------------------------------
// Both thunks run: a System V caller through the entry thunk into a Windows
// x64 function, and a Windows x64 caller through the call thunk into a
// System V function, with mixed, narrow and stack-passed parameters.

struct Args {
  int64_t a;
  double b;
  int32_t c;
  uint8_t d;
  float e;
  int64_t f;
  int16_t g;
};

// Mixes each field in with its own factor or shift, so swapped or badly widened arguments are very
// likely to change the result. The floats go in by their raw bits, which tells -0.0 from 0.0.
uint64_t fold(const Args& x) {
  uint64_t bb = 0;
  uint32_t ee = 0;
  std::memcpy(&bb, &x.b, 8);
  std::memcpy(&ee, &x.e, 4);
  // The products are taken on unsigned values because INT64_MIN * 3 would overflow a signed type,
  // which is undefined. Narrow signed fields are widened through int64_t first, so their sign
  // takes part in the sum.
  return static_cast<uint64_t>(x.a) * 3 ^ bb ^ static_cast<uint64_t>(static_cast<int64_t>(x.c)) * 5 ^
         uint64_t{x.d} << 40 ^ uint64_t{ee} << 7 ^ static_cast<uint64_t>(x.f) * 11 ^
         static_cast<uint64_t>(static_cast<int64_t>(x.g)) * 13;
}

// Under this convention the first four parameters arrive in rcx, xmm1, r8 and r9, and e, f and g
// come from the stack.
__attribute__((ms_abi)) uint64_t win_callee(int64_t a, double b, int32_t c, uint8_t d, float e, int64_t f,
                                            int16_t g) {
  return fold({a, b, c, d, e, f, g});
}

// Here all seven parameters arrive in registers, five integer and two vector ones, so the call
// thunk has to load the last three from its caller's stack.
uint64_t sysv_callee(int64_t a, double b, int32_t c, uint8_t d, float e, int64_t f, int16_t g) {
  return fold({a, b, c, d, e, f, g});
}

using SysvFn = uint64_t (*)(int64_t, double, int32_t, uint8_t, float, int64_t, int16_t);
using WinFn = __attribute__((ms_abi)) uint64_t (*)(int64_t, double, int32_t, uint8_t, float, int64_t, int16_t);

// Executable copy of the code at the start of a fresh mapping.
struct Code {
  explicit Code(const std::vector<uint8_t>& bytes) {
    // Rounds up to whole pages: 1 and 4096 bytes both give 4096, and 4097 gives 8192.
    size = (bytes.size() + 4095) & ~size_t{4095};
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    std::memcpy(p, bytes.data(), bytes.size());
    if (mprotect(p, size, PROT_READ | PROT_EXEC) != 0) return;
    base = static_cast<uint8_t*>(p);
  }
  ~Code() {
    if (base != nullptr) munmap(base, size);
  }
  uint8_t* base = nullptr;
  size_t size = 0;
};

// The order must match the fields of Args and the parameters of SysvFn and WinFn, because the
// thunk is built from this list but called through those types.
const std::vector<TypeId> kRunTypes = {kI64, kF64, kI32, kU8, kF32, kI64, kI16};
// The rows cover negative narrow values, the limits of the integer types and a u8 above 127, where
// a wrong choice between sign and zero extension would show.
const Args kRunArgs[] = {
    {1, 2.5, -3, 200, 0.75f, -9, -2},
    {INT64_MIN, -0.0, INT32_MIN, 255, -1e30f, INT64_MAX, INT16_MIN},
    {-1, 1e300, 7, 0, 3.0f, 0x123456789, 32767},
};

// The entry thunk's call goes through an absolute jump placed after the
// thunk: mov rax, imm64; jmp rax.
TEST(SysvThunks, EntryThunkRunsIntoAWindowsX64Function) {
  OneFunction f(kRunTypes);
  ByteBuffer buf;
  // The target of 0 is just a placeholder, since the displacement is overwritten below.
  ASSERT_TRUE(emit_sysv_entry_thunk(&buf.b, &f.decls, 0, 0));
  std::vector<uint8_t> code = buf.from(0);
  uint64_t jump_at = code.size();
  // The thunk ends in E8 rel32, leave, ret, so the call ends two bytes before the end of the code.
  // The displacement is therefore 2 and lands on the jump right behind the ret, and its field
  // starts six bytes before the end.
  uint32_t rel = static_cast<uint32_t>(jump_at - (code.size() - 2));
  std::memcpy(&code[code.size() - 6], &rel, 4);
  // The mapping may lie further from win_callee than a rel32 can reach, so the full address goes
  // through rax. Because this is a jump and not a call, the callee returns straight into the
  // thunk.
  uint64_t target = reinterpret_cast<uint64_t>(&win_callee);
  code.insert(code.end(), {0x48, 0xB8});
  for (int i = 0; i < 8; i++) code.push_back(static_cast<uint8_t>(target >> (8 * i)));
  code.insert(code.end(), {0xFF, 0xE0});
  Code exec(code);
  ASSERT_NE(exec.base, nullptr);
  SysvFn thunk = reinterpret_cast<SysvFn>(exec.base);
  for (const Args& a : kRunArgs) EXPECT_EQ(thunk(a.a, a.b, a.c, a.d, a.e, a.f, a.g), fold(a));
}

TEST(SysvThunks, CallThunkRunsIntoASystemVFunction) {
  OneFunction f(kRunTypes);
  ByteBuffer buf;
  uint64_t rel32_at = 0;
  ASSERT_TRUE(emit_sysv_call_thunk(&buf.b, &f.decls, 0, &rel32_at));
  std::vector<uint8_t> code = buf.from(0);
  uint64_t jump_at = code.size();
  // A displacement counts from the end of its four-byte field, hence the + 4. The jump position
  // has to be taken before the jump's bytes are appended.
  uint32_t rel = static_cast<uint32_t>(jump_at - (rel32_at + 4));
  std::memcpy(&code[rel32_at], &rel, 4);
  uint64_t target = reinterpret_cast<uint64_t>(&sysv_callee);
  // The jump overwrites the vector count that the thunk put in eax. That does no harm here,
  // because sysv_callee is not variadic and never reads it.
  code.insert(code.end(), {0x48, 0xB8});
  for (int i = 0; i < 8; i++) code.push_back(static_cast<uint8_t>(target >> (8 * i)));
  code.insert(code.end(), {0xFF, 0xE0});
  Code exec(code);
  ASSERT_NE(exec.base, nullptr);
  WinFn thunk = reinterpret_cast<WinFn>(exec.base);
  for (const Args& a : kRunArgs) EXPECT_EQ(thunk(a.a, a.b, a.c, a.d, a.e, a.f, a.g), fold(a));
}

}  // namespace
}  // namespace x64_sysv_thunks_test

// Conversions T(x) and E(x), `cast`, `slice` and `embed`: their IR, every
// message with its position, and the embed file cache (directories, FIFOs,
// missing files remembered, the 1 GiB limit, non-ASCII paths).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check/builtins.h"
#include "check/call_harness.h"
#include "check/expr_harness.h"
#include "sema/embed_cache.h"
#include "temp_dir.h"

namespace check_call_builtins_test {
namespace {

using call_check::MarkedCase;
using check::FloatOp;
using check::IrOpcode;
using expr_check::Checker;
using expr_check::opcode_of;

// An enum whose last variant has the value 256.
std::string big_enum() {
  std::string s = "enum Big {";
  // The bound is inclusive, giving 257 variants from v0 to v256. The value 256 is one more than a
  // u8 can hold but fits in a u16, which the conversion cases need.
  for (int i = 0; i <= 256; i++) s += (i ? ", v" : " v") + std::to_string(i);
  return s + " }\n";
}

void expect_builtin_case(const MarkedCase& k) { call_check::expect_marked_case(big_enum(), k); }

TEST(Conversions, Messages) {
  // A bool converts to an integer but not to an enum or a float. A constant is held to the
  // target's range, so 300 is refused for u8, while a variable such as `c` is accepted. The f16
  // cases pass only because the harness's default target supports that type.
  const MarkedCase cases[] = {
      {"u8 v = u8(c);", ""},
      {"u8 v = u8$(a, b);", "a conversion to `u8` takes one value"},
      {"u8 v = u8($s);", "cannot convert `[]u8` to `u8`"},
      {"u8 v = u8(col);", ""},
      {"i8 v = i8(t);", ""},
      {"u8 v = u8(Big$.v256);", "the enum value 256 does not fit in `u8`"},
      {"u16 v = u16(Big.v256);", ""},
      {"u8 v = u8($300);", "`300` does not fit in `u8`"},
      {"Color v = Color(w);", ""},
      {"Color v = Color($t);", "cannot convert `bool` to `Color`"},
      {"Color v = Color$(a, b);", "a conversion to `Color` takes one value"},
      {"Color v = Color(wr $c);", "`Color` takes no access modes"},
      {"bool v = $bool(t);", "unknown function `bool`"},
      {"f32 v = f32(a);", ""},
      {"f32 v = f32($t);", "cannot convert `bool` to `f32`"},
      {"f16 v = f16(a);", ""},
      {"u8 v = u8(h);", ""},
      {"f16 v = f16(y);", ""},
      {"f64 v = f64(h);", ""},
      {"f16 v = f16(h);", ""},
  };
  for (const MarkedCase& k : cases) expect_builtin_case(k);
}

TEST(Conversions, CastAndSliceMessages) {
  // `cast` takes its target from the type expected around it, so a bare statement has none and
  // fails. One side must be a pointer, which rules out usz to usz. The length of `slice` may be a
  // narrower unsigned integer, but a signed one needs an explicit conversion.
  const MarkedCase cases[] = {
      {"*u8 v = cast(q);", ""},
      {"*u8 v = cast(z);", ""},
      {"usz v = cast(p);", ""},
      {"cast$(p);",
       "the target type of `cast` is not known here; use it where a pointer or a `usz` is expected, as in "
       "`*u8 p = cast(q);`"},
      {"u32 v = cast$(p);", "`cast` gives a pointer or a `usz`, but `u32` is expected here"},
      {"*u8 v = cast$(p, p);", "`cast` takes one value"},
      {"usz v = cast($z);",
       "`cast` cannot convert `usz` to `usz`; it converts between pointer types, and between a pointer and `usz`"},
      {"*u8 v = cast($a);",
       "`cast` cannot convert `u8` to `*u8`; it converts between pointer types, and between a pointer and `usz`"},
      {"v := slice(p, c);", ""},
      {"[]u8 v = slice(nil, 1);", ""},
      {"[]u8 v = slice$(p);", "`slice` takes a pointer and a length"},
      {"v := slice($a, 1);", "`slice` needs a pointer, found `u8`"},
      {"v := slice($vp, 1);", "`slice` needs a typed pointer, not `*nul`; `cast` it first"},
      {"v := slice(p, $i);", "a length must be a `usz`, found `i32`; write `usz(x)`"},
  };
  for (const MarkedCase& k : cases) expect_builtin_case(k);
}

TEST(Conversions, F16IsRefusedOffTheX86Targets) {
  Checker ch;
  ASSERT_TRUE(ch.load("f16 h() { ret f16(1); }\n"));
  ch.state()->target = config::TargetKind::LinuxArm64;
  EXPECT_FALSE(ch.check_fn("h"));
  std::vector<expr_check::Message> got = ch.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text.rfind("the type `f16` is not supported on the ", 0), 0u) << got[0].text;
  // Offset 14 is the `f16` after `ret`; the return type at offset 0 brings no message of its own
  // from this check.
  EXPECT_EQ(got[0].offset, 14);  // the callee
}

// One function's IR: the opcodes and selected fields.
struct IrRow {
  const char* fn;
  std::vector<IrOpcode> ops;
  // Index (from op 1) of a fop to look at, with its sub-operation, aux and
  // imm; -1 when none.
  int fop;
  // The sub-operation of a fop is stored in the op's flags, and is compared there.
  FloatOp sub;
  uint32_t aux;
  uint32_t imm;
  // Expected value of the IR's width_uses counter. Converting i32 to usz adds no op to the list,
  // so in that row the counter is the only trace of the widening.
  uint32_t width_uses;
};

TEST(Conversions, Ir) {
  using O = IrOpcode;
  // Narrowing to an integer or enum ends in a Norm, also after a ToInt. Conversions that keep the
  // representation, such as f32 to f32 or pointer to pointer, add no op, and `f32(3)` is folded
  // into its Const.
  const IrRow rows[] = {
      {"u8 h(u32 v) { ret u8(v); }", {O::Param, O::Ldv, O::Norm, O::Ret}, -1, FloatOp::Neg, 0, 0, 0},
      {"usz h(i32 v) { ret usz(v); }", {O::Param, O::Ldv, O::Ret}, -1, FloatOp::Neg, 0, 0, 1},
      {"i8 h(bool v) { ret i8(v); }", {O::Param, O::Ldv, O::Norm, O::Ret}, -1, FloatOp::Neg, 0, 0, 0},
      {"i32 h(f64 v) { ret i32(v); }", {O::Param, O::Ldv, O::Fop, O::Norm, O::Ret}, 2, FloatOp::ToInt, 2, 2, 0},
      {"f32 h() { ret f32(3); }", {O::Const, O::Ret}, -1, FloatOp::Neg, 0, 0, 0},
      {"f32 h(f32 v) { ret f32(v); }", {O::Param, O::Ldv, O::Ret}, -1, FloatOp::Neg, 0, 0, 0},
      {"f64 h(f32 v) { ret f64(v); }", {O::Param, O::Ldv, O::Fop, O::Ret}, 2, FloatOp::Cvt, 1, 2, 0},
      {"f32 h(u16 v) { ret f32(v); }", {O::Param, O::Ldv, O::Fop, O::Ret}, 2, FloatOp::FromInt, 1, 6, 0},
      {"Color h(u64 v) { ret Color(v); }", {O::Param, O::Ldv, O::Norm, O::Ret}, -1, FloatOp::Neg, 0, 0, 0},
      {"*u8 h(*u16 v) { ret cast(v); }", {O::Param, O::Ldv, O::Ret}, -1, FloatOp::Neg, 0, 0, 0},
      {"[]u8 h(*u8 v, u32 n) { ret slice(v, n); }",
       {O::Param, O::Param, O::Ldv, O::Ldv, O::Mksl, O::Hi, O::Ret}, -1, FloatOp::Neg, 0, 0, 0},
  };
  for (const IrRow& r : rows) {
    SCOPED_TRACE(r.fn);
    Checker ch;
    ASSERT_TRUE(ch.load(std::string("enum Color { red, green }\n") + r.fn + "\n"));
    ASSERT_TRUE(ch.check_fn("h")) << ch.messages_text();
    EXPECT_EQ(call_check::opcodes(ch), r.ops);
    EXPECT_EQ(ch.ir()->width_uses, r.width_uses);
    // Rows with an index of -1 have no fop to inspect, so their sub, aux and imm are not read.
    if (r.fop < 0) continue;
    const check::IrOp op = ch.ops()[static_cast<size_t>(r.fop)];
    EXPECT_EQ(op.flags, static_cast<uint8_t>(r.sub));
    EXPECT_EQ(op.aux, r.aux);
    EXPECT_EQ(op.imm, r.imm);
  }
  Checker ch;
  ASSERT_TRUE(ch.load("u8 h(u32 v) { ret u8(v); }\n[]u8 k(*u8 v, u32 n) { ret slice(v, n); }\n"));
  ASSERT_TRUE(ch.check_fn("h"));
  EXPECT_EQ(ch.ops()[2].aux, sema::kTypeU8);  // norm to the target
  ASSERT_TRUE(ch.check_fn("k"));
  // Operands count from op 1: after two Params at 1 and 2, the loads of `v` and `n` are ops 3 and
  // 4, found at ops()[2] and ops()[3].
  EXPECT_EQ(ch.ops()[4].x, 3u);  // mksl of the pointer and the length
  EXPECT_EQ(ch.ops()[4].y, 4u);
}

// ---------------------------------------------------------------------------
// embed

class EmbedTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sema::embed_cache_init(&cache_)); }
  void TearDown() override { sema::embed_cache_free(&cache_); }

  // Loads main.zr (and data.bin) and points the checker's state at the cache.
  void load(const std::string& main) {
    ASSERT_TRUE(ch_.load({{"main.zr", main}, {"data.bin", "hello"}}));
    // This has to happen before the first check of an `embed`, which otherwise stops with an
    // internal error. The fixture keeps ownership of the cache; the state only borrows it.
    ch_.state()->embed_cache = &cache_;
    // File 0 is main.zr. Its directory is where relative `embed` paths are looked up, so tests
    // create their extra files in dir_, which is empty until load() has run.
    std::string root = expr_check::str(front::file_at(ch_.state(), 0)->path);
    dir_ = std::filesystem::path(root).parent_path().string();
  }

  // check_fn of `name` and its messages' texts.
  std::vector<std::string> check(const std::string& name) {
    // The result of check_fn is dropped because the messages tell the same: an empty list means
    // that the function was accepted.
    ch_.check_fn(name);
    std::vector<std::string> out;
    for (const expr_check::Message& m : ch_.messages()) out.push_back(m.text);
    return out;
  }

  Checker ch_;
  sema::EmbedCache cache_{};
  std::string dir_;
};

TEST_F(EmbedTest, ReadsTheFileBesideTheModuleIntoTheConstantData) {
  // This directory is not the module's own, so abs.bin can be found only through its absolute
  // path.
  test_support::TempDir other("zarn_embed_abs_");
  // The explicit length keeps the zero byte and what follows it; a plain C string would end after
  // `x`.
  other.write("abs.bin", std::string("x\0y", 3));
  load("[]u8 rel() { s := \"ab\"; ret embed(\"data.bin\"); }\n"
       "[]u8 abs() { ret embed(\"" + other.file("abs.bin") + "\"); }\n");
  EXPECT_TRUE(check("rel").empty());
  std::vector<check::IrOp> ops = ch_.ops();
  size_t last = ops.size();
  // The string literal can have a Rodata op as well, so the last one is taken as that of `embed`.
  // If none is found, `last` stays at ops.size() and the assertion below stops the test before any
  // access.
  for (size_t i = 0; i < ops.size(); i++) {
    if (opcode_of(ops[i]) == IrOpcode::Rodata) last = i;
  }
  ASSERT_LT(last + 2, ops.size());
  EXPECT_EQ(ops[last].imm, 2u);  // after the string literal's bytes
  EXPECT_EQ(ops[last].aux, 5u);
  EXPECT_EQ(opcode_of(ops[last + 1]), IrOpcode::Hi);
  EXPECT_EQ(opcode_of(ops[last + 2]), IrOpcode::Ret);
  // ops[last] is op last + 1 in operand numbering, since operands count from 1.
  EXPECT_EQ(ops[last + 2].x, last + 1);  // returns the embedded slice
  // The two bytes of the literal come first, which is why the file's five bytes start at offset 2.
  EXPECT_EQ(expr_check::str(mem::buffer_bytes(&ch_.ctx()->const_data)), "abhello");
  EXPECT_TRUE(check("abs").empty());
  // Nothing is left of `abhello`: the constant data starts afresh for each checked function, while
  // the cache keeps its entries.
  EXPECT_EQ(expr_check::str(mem::buffer_bytes(&ch_.ctx()->const_data)), std::string("x\0y", 3));
  EXPECT_EQ(cache_.entries.length, 2u);
}

TEST_F(EmbedTest, RefusedFiles) {
  load("[]u8 dir() { ret embed(\"adir\"); }\n"
       "[]u8 fifo() { ret embed(\"fifo\"); }\n"
       "[]u8 missing() { ret embed(\"missing.bin\"); }\n"
       "[]u8 big() { ret embed(\"big.bin\"); }\n"
       "[]u8 tab() { ret embed(\"a\\x09b\"); }\n"
       "[]u8 latin() { ret embed(\"caf\\xe9.bin\"); }\n");
  // The files can be made after load() because `embed` touches the disk only when its function is
  // checked.
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/adir"));
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  // One byte over 1 GiB, sparse: nothing is read.
  std::string big = dir_ + "/big.bin";
  FILE* f = fopen(big.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The size is 1073741825 bytes, the smallest that exceeds the limit.
  ASSERT_EQ(ftruncate(fileno(f), (1ll << 30) + 1), 0);
  fclose(f);
  EXPECT_EQ(check("dir"), std::vector<std::string>{"cannot embed `adir`: not a regular file"});
  // A FIFO without a writer must not block the compile.
  EXPECT_EQ(check("fifo"), std::vector<std::string>{"cannot embed `fifo`: not a regular file"});
  EXPECT_EQ(check("missing"), std::vector<std::string>{"cannot embed `missing.bin`: the file cannot be read"});
  EXPECT_EQ(check("big"),
            std::vector<std::string>{"cannot embed `big.bin`: the file is larger than the stage-0 limit of 1 GiB"});
  // The escape in the literal is decoded to a tab for the lookup, and the message prints that byte
  // as `\x09` again.
  EXPECT_EQ(check("tab"), std::vector<std::string>{"cannot embed `a\\x09b`: the file cannot be read"});
  EXPECT_EQ(check("latin"), std::vector<std::string>{"cannot embed `caf\\xe9.bin`: only ASCII paths are supported"});
  // A refused file must not be mistaken for a failed allocation, not even the oversized one.
  EXPECT_FALSE(ch_.state()->out_of_memory);
  // A non-ASCII path never reaches the cache.
  EXPECT_EQ(cache_.entries.length, 5u);
}

TEST_F(EmbedTest, AFailedPathFailsAgainWithoutTheDisk) {
  load("[]u8 first() { ret embed(\"later.bin\"); }\n"
       "[]u8 second() { ret embed(\"later.bin\"); }\n");
  EXPECT_EQ(check("first"), std::vector<std::string>{"cannot embed `later.bin`: the file cannot be read"});
  // The file appears only after the first failure, so reading the disk again would succeed.
  std::FILE* f = std::fopen((dir_ + "/later.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("now here", f);
  std::fclose(f);
  // The stored failure answers instead, so one path gives the same result throughout a compile.
  // The single entry below confirms that both functions share it.
  EXPECT_EQ(check("second"), std::vector<std::string>{"cannot embed `later.bin`: the file cannot be read"});
  EXPECT_EQ(cache_.entries.length, 1u);
}

TEST_F(EmbedTest, ArgumentMessages) {
  // In `mode` the argument is neither a literal nor free of an access mode, and the message names
  // the mode: that rule is applied first. `escape` has one hexadecimal digit where two are
  // required.
  load("[]u8 none() { ret embed(); }\n"
       "[]u8 two() { ret embed(\"a\", \"b\"); }\n"
       "[]u8 name(u32 x) { ret embed(x); }\n"
       "[]u8 escape() { ret embed(\"\\x4\"); }\n"
       "[]u8 mode(u32 x) { ret embed(wr x); }\n");
  EXPECT_EQ(check("none"), std::vector<std::string>{"`embed` takes one string literal"});
  EXPECT_EQ(check("two"), std::vector<std::string>{"`embed` takes one string literal"});
  EXPECT_EQ(check("name"), std::vector<std::string>{"`embed` takes a string literal naming the file"});
  EXPECT_EQ(check("escape"), std::vector<std::string>{"`\\x` needs two hexadecimal digits"});
  EXPECT_EQ(check("mode"), std::vector<std::string>{"`embed` takes no access modes"});
  // All five calls are refused on their arguments alone, before a path is looked up.
  EXPECT_EQ(cache_.entries.length, 0u);
}

TEST(Embed, ACheckWithoutACacheSaysSo) {
  // A plain Checker is used instead of the fixture, so no cache is set. No data.bin is supplied
  // either, yet the message is about the cache, which is needed before the file.
  Checker ch;
  ASSERT_TRUE(ch.load("[]u8 e() { ret embed(\"data.bin\"); }\n"));
  EXPECT_FALSE(ch.check_fn("e"));
  ASSERT_EQ(ch.messages().size(), 1u);
  EXPECT_EQ(ch.messages()[0].text, "internal error: this compile has no cache for the files of `embed`");
}

TEST(Embed, QuotedBytesAndNonAscii) {
  EXPECT_FALSE(check::has_non_ascii_byte(mem::lit("plain/path.bin")));
  EXPECT_TRUE(check::has_non_ascii_byte(mem::lit("caf\xc3\xa9")));
  // 0x80 is the lowest byte that counts as non-ASCII and 0x7f the highest that does not. The test
  // is on single bytes, so a lone 0x80 counts although it is not valid UTF-8.
  EXPECT_TRUE(check::has_non_ascii_byte(mem::lit("\x80")));
  EXPECT_FALSE(check::has_non_ascii_byte(mem::lit("\x7f")));
}

}  // namespace
}  // namespace check_call_builtins_test

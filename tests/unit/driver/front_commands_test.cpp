#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "driver/commands.h"
#include "runtime/mem.h"
#include "temp_dir.h"

namespace driver {
namespace driver_front_commands_test {
namespace {

// The benchmark commands' reports: the labels padded to 8, the text length,
// the token count with Eof, the node count without node 0 (bench-parse), and
// a time and a speed; a single run is enough, cold or warm.
TEST(BenchCommands, ReportLines) {
  test_support::TempDir dir("zarn-bench-");
  ASSERT_TRUE(dir.ok());
  std::string path = dir.file("main.zr");
  // 23 bytes, 11 tokens (pub i32 f ( ) { ret 1 ; } Eof); nodes T_NAME, INT,
  // RET, BLOCK, D_FN.
  const std::string src = "pub i32 f() { ret 1; }\n";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(src.data(), 1, src.size(), f), src.size());
    std::fclose(f);
  }
  mem::Bytes p{reinterpret_cast<const uint8_t*>(path.data()), path.size()};
  const std::string timing = "best    [0-9]+ us\nspeed   [0-9]+\\.[0-9] MiB/s\n";
  const std::regex lex_report("bytes   23\ntokens  11\n" + timing);
  const std::regex parse_report("bytes   23\ntokens  11\nnodes   5\n" + timing);
  struct Run {
    const char* name;
    int (*run)(mem::Bytes, uint64_t);
    const std::regex* want;
  };
  const Run runs[] = {
      {"bench-lex", [](mem::Bytes f, uint64_t n) { return cmd_bench_lex(f, n); }, &lex_report},
      {"bench-parse", [](mem::Bytes f, uint64_t n) { return cmd_bench_parse(f, n, false); },
       &parse_report},
      {"bench-parse-warm", [](mem::Bytes f, uint64_t n) { return cmd_bench_parse(f, n, true); },
       &parse_report},
  };
  for (const Run& r : runs) {
    for (uint64_t count : {1u, 3u}) {
      ::testing::internal::CaptureStdout();
      int status = r.run(p, count);
      std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(status, 0) << r.name;
      EXPECT_TRUE(std::regex_match(out, *r.want)) << r.name << " " << count << ":\n" << out;
    }
  }
}

}  // namespace
}  // namespace driver_front_commands_test
}  // namespace driver

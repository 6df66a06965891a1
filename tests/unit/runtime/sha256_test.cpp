/*
 * Checks the SHA-256 routine first against fixed digests and then, on reproducible random data,
 * against the system's sha256sum. Both tests turn digests into lowercase hex so that they compare
 * directly with the expected text. The streaming interface runs in the order init, any number of
 * updates, finish, and must give the same digest as the single call however the data is cut.
 */
#include "runtime/sha256.h"
#include "run_command.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace runtime_sha256_test {
namespace {

std::string hex(const uint8_t (&d)[sha256::DIGEST_SIZE]) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t x : d) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

// The digest that the system's sha256sum tool computes for the data.
std::string sha256sum_of(const std::vector<uint8_t>& data) {
  test_support::TempDir dir("zarn_sha256_");
  if (!dir.ok()) return "no temporary directory";
  std::string path = dir.write("data", std::string(data.begin(), data.end()));
  return test_support::run_command("sha256sum " + path).out.substr(0, 64);
}

TEST(Sha256, FipsExamples) {
  uint8_t d[sha256::DIGEST_SIZE];
  sha256::sha256(mem::Bytes{nullptr, 0}, d);
  EXPECT_EQ(hex(d), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  sha256::sha256(mem::lit("abc"), d);
  EXPECT_EQ(hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  sha256::sha256(mem::lit("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), d);
  EXPECT_EQ(hex(d), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Both padding cases and a long message, each in one call and fed in random
// pieces, against the system tool.
TEST(Sha256, AgreesWithSha256sumUnderAnySplit) {
  std::mt19937_64 rng(20240611);
  // Padding needs 9 bytes, one marker and an 8-byte length: 55 + 9 fills one 64-byte block, while
  // 56 spills into a second. 119 and 120 are the same boundary one block later.
  for (uint64_t len : {0ull, 1ull, 55ull, 56ull, 63ull, 64ull, 65ull, 119ull, 120ull, 1000000ull}) {
    std::vector<uint8_t> data(len);
    for (auto& x : data) x = static_cast<uint8_t>(rng());
    std::string want = sha256sum_of(data);
    // The helper's error text is shorter than 64 characters, so a missing directory or tool stops
    // here and not as a digest mismatch.
    ASSERT_EQ(want.size(), 64u) << "sha256sum did not run";

    uint8_t d[sha256::DIGEST_SIZE];
    sha256::sha256(mem::Bytes{data.data(), len}, d);
    EXPECT_EQ(hex(d), want) << "one call, length " << len;

    for (int trial = 0; trial < 8; trial++) {
      sha256::State s;
      sha256::init(&s);
      uint64_t at = 0;
      while (at < len) {
        // Mostly short pieces, sometimes long ones, sometimes empty.
        uint64_t limit = (rng() % 4 == 0) ? 5000 : 70;
        uint64_t piece = rng() % (limit + 1);
        if (piece > len - at) piece = len - at;
        sha256::update(&s, mem::Bytes{data.data() + at, piece});
        at += piece;
      }
      // For length 0 the loop never runs, so this empty update is the only one.
      sha256::update(&s, mem::Bytes{nullptr, 0});
      sha256::finish(&s, d);
      EXPECT_EQ(hex(d), want) << "split trial " << trial << ", length " << len;
      EXPECT_EQ(s.length, len);
    }
  }
}

}  // namespace
}  // namespace runtime_sha256_test

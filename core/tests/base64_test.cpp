/*
 * Checks base64 encode and decode against the standard test vectors, round trips byte values at
 * lengths 253 to 256 so that every remainder mod 3 is covered, and makes decode return empty on
 * text that is not in canonical form.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane_core::base64 {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : cases) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(encode(bytes_of(plain)), coded);
    EXPECT_EQ(decode(coded), bytes_of(plain));
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  for (std::size_t n : {253u, 254u, 255u, 256u}) {
    const std::vector<std::uint8_t> part(all.begin(), all.begin() + n);
    EXPECT_EQ(decode(encode(part)), part);
  }
  // 4096 bytes make ceil(4096 / 3) = 1366 groups of four characters, 5464 in all, so the output
  // holds no line breaks.
  EXPECT_EQ(encode(std::vector<std::uint8_t>(4096, 7)).size(), 5464u);
}

TEST(Base64, RefusesNonCanonicalText) {
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "Zm9vYmF$"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode(bad));
  }
}

}  // namespace
}  // namespace quorvane_core::base64

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/unicode.h"

namespace quorvane_core::unicode {
namespace {

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(next_code_point(s, pos));
  return out;
}

TEST(Utf8, DecodesEveryLengthAndReplacesMalformedBytes) {
  EXPECT_EQ(decode("a\xC3\xA9\xE5\xA2\xA8\xF0\x9F\x8E\xA8"), (std::vector<char32_t>{U'a', 0xE9, 0x58A8, 0x1F3A8}));
  // A stray continuation, an overlong slash, an encoded surrogate and a cut-off sequence.
  EXPECT_EQ(decode("\x80"), (std::vector<char32_t>{0xFFFD}));
  EXPECT_EQ(decode("\xC0\xAF"), (std::vector<char32_t>{0xFFFD, 0xFFFD}));
  EXPECT_EQ(decode("\xED\xA0\x80"), (std::vector<char32_t>{0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(decode("x\xE5\xA2"), (std::vector<char32_t>{U'x', 0xFFFD, 0xFFFD}));
  EXPECT_EQ(decode("\xF4\x90\x80\x80"), (std::vector<char32_t>(4, 0xFFFD)));
}

TEST(CharClass, LettersAndNumbersOfAnyScript) {
  for (const char32_t c : {U'a', U'Z', U'0', U'9', U'é', U'ß', U'Ω', U'墨', U'٣', U'²', U'½', U'Ⅻ', U'ª'}) {
    EXPECT_TRUE(is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
  for (const char32_t c : {U'-', U'_', U' ', U'#', U'/', U'.', U'€', U'🎨', char32_t{0}, char32_t{0x10FFFF}}) {
    EXPECT_FALSE(is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
}

TEST(CharClass, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));  // zero width space is not white space
  EXPECT_EQ(trim(" \t\u00A0#abc \u2003x\u3000\n"), "#abc \u2003x");
  EXPECT_EQ(trim(" \u2028 "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("\xFF "), "\xFF");
}

}  // namespace
}  // namespace quorvane_core::unicode

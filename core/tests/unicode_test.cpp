/*
 * Tests the UTF-8 helpers: decoding, validation, encoding, cutting at a byte limit, counting,
 * lossy conversion and escaping of control characters, along with the letter, number, white-space
 * and case tables. Expectations are exact byte strings, so each case fixes both the characters
 * that are kept and how many replacements malformed input yields.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/unicode.h"

namespace quorvane_core::unicode {
namespace {

// Calls next_code_point until pos reaches the end, so the loop relies on every call moving pos
// forward, including calls on malformed bytes.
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
  // These expectations show that malformed input is replaced one byte at a time: two replacements
  // for the overlong pair, three for the encoded surrogate, and two for the truncated sequence
  // after 'x'.
  EXPECT_EQ(decode("\xC0\xAF"), (std::vector<char32_t>{0xFFFD, 0xFFFD}));
  EXPECT_EQ(decode("\xED\xA0\x80"), (std::vector<char32_t>{0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(decode("x\xE5\xA2"), (std::vector<char32_t>{U'x', 0xFFFD, 0xFFFD}));
  EXPECT_EQ(decode("\xF4\x90\x80\x80"), (std::vector<char32_t>(4, 0xFFFD)));
}

TEST(Utf8, Validation) {
  const std::pair<const char*, bool> cases[] = {
      {"plain", true},        {"\xC3\xA9", true},      {"\xE2\x97\x8F", true}, {"\xF0\x9F\x8E\xA8", true},
      {"\xC0\xAF", false},     {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xE2\x97", false},     {"\x80", false},         {"\xFF", false}};
  for (const auto& [bytes, ok] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(valid_utf8(bytes), ok);
  }
  // The replacement character itself is valid text, and a NUL byte is a character.
  EXPECT_TRUE(valid_utf8("\xEF\xBF\xBD"));
  // The explicit length keeps the embedded NUL; a view built from the bare literal would stop at
  // it.
  EXPECT_TRUE(valid_utf8(std::string_view("a\0b", 3)));
  EXPECT_FALSE(valid_utf8("ok\xE5\xA2"));  // cut off at the end
}

TEST(Utf8, EncodesEveryLengthAndDecodesBack) {
  // The first and last code point of each length.
  const std::pair<char32_t, std::string_view> cases[] = {
      {0x00, std::string_view("\0", 1)}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},             {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},  {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  // Each code point is appended after an 'x', so the test also checks that append_utf8 adds to the
  // string rather than replacing it. substr(1) isolates the new bytes, and decoding them must give
  // back the single code point.
  for (const auto& [c, bytes] : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    std::string out = "x";
    append_utf8(out, c);
    EXPECT_EQ(out.substr(1), bytes);
    EXPECT_EQ(decode(bytes), std::vector<char32_t>{c});
  }
}

TEST(Utf8, CutKeepsWholeSequences) {
  const std::string_view text = "a\xC3\xA9\xF0\x9F\x8E\xA8";  // 1, 2 and 4 bytes
  const std::pair<std::size_t, std::string_view> cases[] = {
      {0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, text}, {100, text}};
  // A cut never keeps a partial sequence: limits 2 and 6 fall inside the 2-byte and 4-byte
  // sequences and step back to the previous boundary, while a limit of 100 returns the whole text.
  for (const auto& [max, want] : cases) {
    SCOPED_TRACE(max);
    EXPECT_EQ(cut_utf8(text, max), want);
  }
  // Continuation bytes of no sequence are cut where the limit falls: stepping back over
  // them all would leave nothing.
  const std::string stray = "_" + std::string(300, '\xB0');
  // The 300 stray bytes contain no sequence start to step back to, so the first 251 bytes are
  // returned as they stand.
  EXPECT_EQ(cut_utf8(stray, 251), std::string_view(stray).substr(0, 251));
  EXPECT_EQ(cut_utf8(std::string(5, '\xB0'), 2), std::string(2, '\xB0'));
  EXPECT_EQ(cut_utf8("a\xF0\x9F\x8E\xA8\xA8", 5), "a\xF0\x9F\x8E\xA8");  // a whole sequence before them stays
}

TEST(Utf8, CountsCodePointsWithMalformedBytesAsOne) {
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("a\xC3\xA9\xF0\x9F\x8E\xA8"), 3u);
  // The two bytes of the overlong form and the two of the cut-off sequence count as one each,
  // giving 4.
  EXPECT_EQ(code_point_count("\xC0\xAF\xE5\xA2"), 4u);
}

TEST(Utf8, LossyTextKeepsCharactersAndReplacesEachMalformedByte) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xA8", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xA8"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                      // truncated
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {std::string_view("\0x", 2), std::string_view("\0x", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(to_utf8_lossy(c.in), c.out);
}

TEST(Utf8, ControlCharactersAreWrittenOutVisibly) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"photo\n2.png", "photo\\n2.png"},
      {"a\tb\rc", "a\\tb\\rc"},
      {std::string_view("\0\x1b[31m\x7f", 7), "\\x00\\x1b[31m\\x7f"},
      {"\xC2\x85 \xC2\xA0\xC3\xA9", "\\u0085 \xC2\xA0\xC3\xA9"},  // NEL is a control, NBSP and é are not
      {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_controls(c.in), c.out);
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
  // A malformed byte at the end is neither trimmed nor replaced, since only white space is
  // removed.
  EXPECT_EQ(trim("\xFF "), "\xFF");
}

TEST(Case, CapitalsOfInterfaceText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Aperçu 50 % — été", "APERÇU 50 % — ÉTÉ"},
      {"œuvre à l'œil ÿ", "ŒUVRE À L'ŒIL Ÿ"},
      {"straße", "STRASSE"},
      {"µ ÷ × ß", "Μ ÷ × SS"},
      {"ąćęłńśźż ĳ ŀ ž ı ſ ĸ ŉ", "ĄĆĘŁŃŚŹŻ Ĳ Ŀ Ž I S ĸ ʼN"},
      {"ΑΒΓ αβγ ς ά ώ", "ΑΒΓ ΑΒΓ Σ Ά Ώ"},
      {"печать ёж", "ПЕЧАТЬ ЁЖ"},
      {"↶ ◆ 墨 x\xFFy", "↶ ◆ 墨 X\uFFFDY"},
  };
  // Upper-casing can lengthen text (ß gives SS, ŉ gives ʼN), turns µ into Greek capital Mu, and
  // leaves ĸ unchanged because it has no capital.
  for (const auto& [in, out] : cases) EXPECT_EQ(to_upper(in), out) << in;
}

TEST(Case, SmallLettersForSearching) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"RISO · Pink & Blue", "riso · pink & blue"},
      {"ÉTÉ ŒUVRE Ÿ Ç × ÷", "été œuvre ÿ ç × ÷"},
      {"ĄĆĘŁŃŚŹŻ Ĳ Ŀ Ž ß ĸ", "ąćęłńśźż ĳ ŀ ž ß ĸ"},
      {"İstanbul", "i\u0307stanbul"},
      {"ΟΔΟΣ ΣΑ Σ ΆΈΏ", "οδο\u03C2 \u03C3α \u03C3 άέώ"},
      {"ПЕЧАТЬ ЁЖ", "печать ёж"},
      {"↶ ◆ 墨 X\xFFY", "↶ ◆ 墨 x\uFFFDy"},
  };
  // Sigma is lower-cased by context: Σ at the end of a word gives final ς, and elsewhere σ. İ
  // gives i followed by U+0307.
  for (const auto& [in, out] : cases) EXPECT_EQ(to_lower(in), out) << in;
  // Lower-casing the capitals of a text gives its small letters back.
  for (std::string_view text : {"aperçu été", "ąćęłńśźż", "печать ёж", "αβγ δ"}) EXPECT_EQ(to_lower(to_upper(text)), text);
}

}  // namespace
}  // namespace quorvane_core::unicode

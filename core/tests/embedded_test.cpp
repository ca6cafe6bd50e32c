// The asset embedding mechanism, run on a small fixture folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace embed_fixture {
// Lookup by relative path into the embedded fixture files; nothing is returned when the path is
// unknown.
std::optional<std::span<const std::uint8_t>> find(std::string_view path);
}

namespace {

TEST(Embedded, FindsFilesByRelativePathWithExactBytes) {
  const auto hello = embed_fixture::find("hello.txt");
  ASSERT_TRUE(hello);
  // The bytes must match exactly, including the trailing newline; the binary file keeps its zero
  // byte.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(hello->data()), hello->size()), "hello\n");

  const auto bin = embed_fixture::find("sub/three.bin");
  ASSERT_TRUE(bin);
  EXPECT_EQ(std::vector<std::uint8_t>(bin->begin(), bin->end()), (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));
}

TEST(Embedded, UnknownPathsGiveNothing) {
  // Lookups are exact: an empty path finds nothing, and case differences are not forgiven.
  EXPECT_FALSE(embed_fixture::find("missing.txt"));
  EXPECT_FALSE(embed_fixture::find(""));
  EXPECT_FALSE(embed_fixture::find("HELLO.TXT"));
}

}  // namespace

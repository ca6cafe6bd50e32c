#include "app/shell/gallery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::shell::selftest {
namespace {

TEST(GalleryArgs, OptionsTakeTheNextArgumentAndEverythingElseIsAKey) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    GalleryArgs want;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"keys", {"textile_worms", "nope"}, {std::nullopt, std::nullopt, {"textile_worms", "nope"}}},
      {"both options and a key", {"--presets", "p.json", "k", "--image", "i.png"}, {"p.json", "i.png", {"k"}}},
      {"a later option replaces an earlier one", {"--presets", "a", "--presets", "b"}, {"b", std::nullopt, {}}},
      {"an option last goes back to its default",
       {"--image", "i.png", "k", "--image"},
       {std::nullopt, std::nullopt, {"k"}}},
      {"the value of an option is never a key", {"--image", "--presets"}, {std::nullopt, "--presets", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_gallery_args(c.args), c.want);
  }
}

TEST(GalleryArgs, KeysNameFilesOnlyThroughTheSafeNameRule) {
  EXPECT_EQ(gallery_file_name("textile_worms"), std::string("textile_worms.png"));
  EXPECT_EQ(gallery_file_name("../../etc/x"), std::string("_.._etc_x.png"));
  EXPECT_EQ(gallery_file_name("a\nb"), std::string("a_b.png"));
  // with the extension these would pass as "png"
  for (const char* bad : {"", ".", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(gallery_file_name(bad).ok());
  }
  const auto longest = gallery_file_name(std::string(300, 'k'));
  ASSERT_TRUE(longest.ok());
  EXPECT_EQ(longest->size(), 255u);
  EXPECT_TRUE(longest->ends_with(".png"));
}

}  // namespace
}  // namespace quorvane::shell::selftest

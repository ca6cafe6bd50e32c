/*
 * Checks the gallery's command line and a run that cannot find memory: how arguments split into
 * options and picture keys, how a key becomes a file name, and how a run that renders a picture
 * ends when an allocation on the GPU thread is refused. The last test writes a large grey PNG into
 * a temporary folder and arms the refusal before the run starts.
 */
#include "app/shell/gallery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/io/files.h"
#include "app/tests/no_gpu.h"
#include "app/tests/refused_new.h"
#include "app/tests/temp_dir.h"
#include "core/codec.h"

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
  // No slash or newline of a key survives into the name, so the file stays in one folder.
  EXPECT_EQ(gallery_file_name("../../etc/x"), std::string("_.._etc_x.png"));
  EXPECT_EQ(gallery_file_name("a\nb"), std::string("a_b.png"));
  // with the extension these would pass as "png"
  for (const char* bad : {"", ".", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(gallery_file_name(bad).ok());
  }
  // A 300-character key is cut so that the name, ".png" included, is 255 characters long: 251 of
  // the key plus the extension.
  const auto longest = gallery_file_name(std::string(300, 'k'));
  ASSERT_TRUE(longest.ok());
  EXPECT_EQ(longest->size(), 255u);
  EXPECT_TRUE(longest->ends_with(".png"));
}

// An allocation refused on the GPU thread while the gallery renders a picture ends the
// run with an error for want of memory, naming the picture, where the program ended.
TEST(Gallery, MemoryRefusedOnTheGpuThreadEndsTheRunNamingThePicture) {
  if (test::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const test::TempDir dir("gallery");
  constexpr std::uint32_t w = 1200;
  constexpr std::uint32_t h = 1000;
  // One byte per pixel, 1,200,000 bytes of grey 120, so the picture is large enough to reach the
  // refused allocation.
  const auto png = quorvane_core::codec::png_encode(w, h, 0, 8, std::vector<std::uint8_t>(std::size_t{w} * h, 120),
                                                    std::nullopt);
  ASSERT_TRUE(png.ok());
  const std::filesystem::path picture = dir.path() / "big.png";
  ASSERT_TRUE(files::write_file(picture, *png).ok());
  // Takes the run's output so that nothing reaches the test's own streams; it is closed once the
  // run returns.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const std::vector<std::string> args = {"--image", picture.string(), "textile_worms"};
  const test::RefusedNew seam(std::size_t{1} << 20, "quorvane-gpu");
  const auto run = run_gallery(dir.path() / "g", args, out);
  std::fclose(out);
  // Exactly one allocation was refused, and that single refusal alone ends the run.
  EXPECT_EQ(seam.refused(), 1);
  ASSERT_FALSE(run.ok());
  EXPECT_TRUE(quorvane_core::ran_out_of_memory(run.failure()));
  EXPECT_EQ(run.error(), files::refused_for_memory(picture));
}

}  // namespace
}  // namespace quorvane::shell::selftest

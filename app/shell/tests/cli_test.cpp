/*
 * Tests the start-up helpers that sit outside the App itself: reading a window size from
 * `--size=WxH` arguments, bounding a stored size by the same rules, raising a size to a minimum,
 * making the screenshot run's temporary folder, and reporting a window that could not be made.
 * Each test is a table of cases or a single call checked by value, with `FakePlatform` recording
 * the message box that a failure would show.
 */
#include "app/shell/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/shell/fake_platform.h"

namespace quorvane::shell {
namespace {

TEST(SizeArgument, TakesTheFirstUsableOne) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    std::optional<WindowSize> want;
  };
  // Each case traces one rule. "1x2x3" splits at its first x into "1" and "2x3", and the second
  // part is no number, so the later "4x5" is taken. "0x10x0x10" fails the same way because it is
  // split at its first x, not read as hexadecimal. 1e39 is past what a float holds and comes out
  // infinite, so it is refused.
  const Case cases[] = {
      {"plain", {"quorvane", "--size=1600x1000"}, WindowSize{1600, 1000}},
      {"argument 0 counts", {"--size=800x600", "--size=1600x1000"}, WindowSize{800, 600}},
      {"no size", {"quorvane", "--version"}, std::nullopt},
      {"width only", {"quorvane", "--size=1600"}, std::nullopt},
      {"not a number", {"quorvane", "--size=ax900"}, std::nullopt},
      {"a bad one is skipped", {"quorvane", "--size=bad", "--size=900x700"}, WindowSize{900, 700}},
      {"split at the first x", {"q", "--size=1x2x3", "--size=4x5"}, WindowSize{4, 5}},
      {"plus signs and exponents", {"q", "--size=+1.5e3x8E2"}, WindowSize{1500, 800}},
      {"decimals", {"q", "--size=1280.5x.5"}, WindowSize{1280.5f, 0.5f}},
      {"small sizes pass (the minimum applies later)", {"q", "--size=100x-5"}, WindowSize{100, -5}},
      {"empty parts", {"q", "--size=x", "--size=10x", "--size=x10"}, std::nullopt},
      {"a sign alone or doubled", {"q", "--size=+x1", "--size=+-5x5", "--size=++5x5"}, std::nullopt},
      {"spaces", {"q", "--size= 10x10", "--size=10x10 "}, std::nullopt},
      {"infinite or not a number", {"q", "--size=infx600", "--size=800xnan", "--size=1e39x600"}, std::nullopt},
      {"beyond the screen", {"q", "--size=20000x600", "--size=1000x700"}, WindowSize{1000, 700}},
      {"exactly the largest", {"q", "--size=16384x16384"}, WindowSize{16384, 16384}},
      {"hexadecimal", {"q", "--size=0x10x0x10"}, std::nullopt},
      {"prefix only", {"q", "--size="}, std::nullopt},
      {"other options", {"q", "--sizes=10x10", "-size=10x10", "--SIZE=10x10"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bound of 16384 is inclusive: 16384 passes and 20000 is skipped. Negative and fractional
    // sizes get through here.
    EXPECT_EQ(parse_size_arg(c.args, 16384.0f), c.want);
  }
}

TEST(SizeArgument, AStoredSizeIsBoundedAsAnArgumentIs) {
  const WindowSize fallback{1360, 860};
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    WindowSize stored;
    WindowSize want;
  };
  // Without a usable argument, the stored size is held to the same bound of 2560. NaN, infinity or
  // 1e10 give the fallback of 1360x860 rather than a clamped size. An argument beyond the bound is
  // skipped, and the stored size is used instead.
  const Case cases[] = {
      {"the stored size", {"q"}, {1500, 900}, {1500, 900}},
      {"past what an int holds", {"q"}, {1e10f, 860}, fallback},
      {"past the screens", {"q"}, {1360, 20000}, fallback},
      {"exactly the largest", {"q"}, {2560, 2560}, {2560, 2560}},
      {"not a number", {"q"}, {std::numeric_limits<float>::quiet_NaN(), 860}, fallback},
      {"infinite", {"q"}, {1360, -std::numeric_limits<float>::infinity()}, fallback},
      {"small sizes pass (the minimum applies later)", {"q"}, {-5, 10}, {-5, 10}},
      {"an argument wins", {"q", "--size=800x600"}, {1e10f, 860}, {800, 600}},
      {"an unusable argument leaves the stored size", {"q", "--size=20000x600"}, {1500, 900}, {1500, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(requested_window_size(c.args, c.stored, fallback, 2560.0f), c.want);
  }
}

TEST(SizeArgument, TheMinimumSizeStillApplies) {
  // Each side is raised to the minimum on its own: 1300x600 becomes 1300x700.
  const WindowSize minimum{1240, 700};
  EXPECT_EQ(initial_window_size({1600, 1000}, minimum), (WindowSize{1600, 1000}));
  EXPECT_EQ(initial_window_size({100, -5}, minimum), (WindowSize{1240, 700}));
  EXPECT_EQ(initial_window_size({1300, 600}, minimum), (WindowSize{1300, 700}));
}

// Two calls give two distinct folders, directly under the system temporary folder, whose names
// start with the prefix. Their permission bits are exactly 0700.
TEST(ScreenshotFolder, IsFreshAndPrivate) {
  const auto a = private_temp_dir("quorvane-shot-");
  const auto b = private_temp_dir("quorvane-shot-");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->filename().string().starts_with("quorvane-shot-"));
  EXPECT_EQ(a->parent_path(), std::filesystem::temp_directory_path());
  struct stat st {};
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::remove(*a);
  std::filesystem::remove(*b);
}

TEST(WindowFailure, ShowsTheLocalisedTextABlankLineAndTheError) {
  const I18n fr(Lang::Fr);
  EXPECT_EQ(window_failure_message(fr, "EGL: no display"),
            "Aucun GPU compatible n’a été trouvé (OpenGL 4.5). Mettez à jour le pilote graphique.\n\nEGL: no display");
  FakePlatform fake;
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  // It returns 1. It shows one error box titled "Quorvane" and writes the same text to the stream
  // given.
  EXPECT_EQ(report_window_failure(fake, I18n(Lang::En), "EGL: no display", err), 1);
  const std::string want = "No compatible GPU was found (OpenGL 4.5). Update the graphics driver.\n\nEGL: no display";
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0], FakePlatform::Call("message", {}, false, want, "Quorvane", MessageLevel::Error));
  std::rewind(err);
  // The buffer has room for a few more bytes than expected, so any extra output would show up in
  // the comparison.
  std::string written(want.size() + 8, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), err));
  std::fclose(err);
  // The stream gets the message followed by one newline.
  EXPECT_EQ(written, want + "\n");
  // Without a display the box is skipped but the error stream still gets the message.
  FakePlatform headless;
  headless.display = false;
  std::FILE* err2 = std::tmpfile();
  EXPECT_EQ(report_window_failure(headless, I18n(Lang::En), "x", err2), 1);
  EXPECT_GT(std::ftell(err2), 0);
  std::fclose(err2);
}

}  // namespace
}  // namespace quorvane::shell

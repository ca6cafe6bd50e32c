#include "app/shell/shot.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane::shell {
namespace {

TEST(ShotOptions, ReadFromTheArguments) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    std::optional<ShotOptions> want;
  };
  const auto with = [](auto&& edit) {
    ShotOptions o;
    edit(o);
    return std::optional<ShotOptions>(o);
  };
  const Case cases[] = {
      {"no screenshot", {"quorvane", "--open=a.png", "--theme=light"}, std::nullopt},
      {"not the exact key", {"quorvane", "--screenshots=a.png", "--screenshot-x"}, std::nullopt},
      {"only the output", {"quorvane", "--screenshot=out.png"}, with([](ShotOptions& o) { o.screenshot = "out.png"; })},
      {"without a value", {"quorvane", "--screenshot"}, ShotOptions{}},
      {"argument 0 counts", {"--screenshot=a.png"}, with([](ShotOptions& o) { o.screenshot = "a.png"; })},
      {"split at the first =", {"q", "--screenshot=a=b.png", "--open=x=y"},
       with([](ShotOptions& o) {
         o.screenshot = "a=b.png";
         o.open = "x=y";
       })},
      {"text options, empty values kept", {"q", "--screenshot=s", "--preset=ink", "--left=fx", "--right=out",
                                           "--lang=", "--view=tone", "--dialog=about", "--project=p.json",
                                           "--anim-out=/tmp/a"},
       with([](ShotOptions& o) {
         o.screenshot = "s";
         o.preset = "ink";
         o.left = "fx";
         o.right = "out";
         o.lang = "";
         o.view = "tone";
         o.dialog = "about";
         o.project = "p.json";
         o.anim_out = "/tmp/a";
       })},
      {"only light switches the theme", {"q", "--screenshot", "--theme=Light", "--theme=dark"}, ShotOptions{}},
      {"light", {"q", "--screenshot", "--theme=light"}, with([](ShotOptions& o) { o.theme_light = true; })},
      {"only 1 zooms", {"q", "--screenshot", "--zoom=true"}, ShotOptions{}},
      {"zoom 1", {"q", "--screenshot", "--zoom=1"}, with([](ShotOptions& o) { o.zoom_one = true; })},
      {"the last zoom decides", {"q", "--screenshot", "--zoom=1", "--zoom=2"}, ShotOptions{}},
      {"quick with any value stays on", {"q", "--quick", "--screenshot", "--quick=0"},
       with([](ShotOptions& o) { o.quick = true; })},
      {"a later value replaces", {"q", "--screenshot=a", "--open=1", "--screenshot=b", "--open=2"},
       with([](ShotOptions& o) {
         o.screenshot = "b";
         o.open = "2";
       })},
      {"the size option is not one", {"q", "--screenshot", "--size=10x10"}, ShotOptions{}},
      {"bytes that are not text", {"q", "--screenshot=\xff\xfe.png"},
       with([](ShotOptions& o) { o.screenshot = "\xff\xfe.png"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shot_options_from_args(c.args), c.want);
  }
}

}  // namespace
}  // namespace quorvane::shell

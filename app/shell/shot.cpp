#include "app/shell/shot.h"

#include <array>
#include <utility>

namespace quorvane::shell {
namespace {

// The options that keep their value as text.
constexpr std::array<std::pair<std::string_view, std::optional<std::string> ShotOptions::*>, 9> text_options{{
    {"--open", &ShotOptions::open},
    {"--preset", &ShotOptions::preset},
    {"--left", &ShotOptions::left},
    {"--right", &ShotOptions::right},
    {"--lang", &ShotOptions::lang},
    {"--view", &ShotOptions::view},
    {"--dialog", &ShotOptions::dialog},
    {"--project", &ShotOptions::project},
    {"--anim-out", &ShotOptions::anim_out},
}};

}  // namespace

std::optional<ShotOptions> shot_options_from_args(std::span<const std::string_view> args) {
  ShotOptions o;
  bool requested = false;
  for (const std::string_view arg : args) {
    const std::size_t eq = arg.find('=');
    const std::string_view key = arg.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1);
    if (key == "--screenshot") {
      requested = true;
      o.screenshot = value;
    } else if (key == "--zoom") {
      o.zoom_one = value == "1";
    } else if (key == "--theme") {
      o.theme_light = value == "light";
    } else if (key == "--quick") {
      o.quick = true;
    } else {
      for (const auto& [name, field] : text_options) {
        if (key == name) o.*field = std::string(value);
      }
    }
  }
  if (!requested) return std::nullopt;
  return o;
}

}  // namespace quorvane::shell
